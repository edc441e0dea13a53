/*
 * Turns bytes from a ByteSource into lines of decoded text. next() looks in out_ for a newline
 * past line_start_; when none is held it calls decode_more. decode_more inflates into the free
 * tail of out_, calls start_member at each gzip member boundary and calls refill whenever the
 * compressed input runs out. Counts of compressed and decoded bytes both go to poll_. The first
 * failure is kept in error_, and from then on next() returns Error without reading again.
 */
#include "vossel_dataset/src/mps/gzip_lines.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace vossel::mps {
namespace {

// Compressed bytes asked for per read; out_ starts at 256 KiB of decoded text and grows only by
// doubling for a line that fills it.
constexpr std::size_t kInputChunk = 1 << 16;
constexpr std::size_t kOutputChunk = 1 << 18;

// stream_ is a void pointer so that the header needs no zlib; every use casts it back here.
z_stream& z(void* stream) { return *static_cast<z_stream*>(stream); }

}  // namespace

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

// A read cut short by a signal (EINTR) is retried; any other failure returns nullopt with the
// system's text for errno.
std::optional<std::size_t> FileSource::read(unsigned char* out, std::size_t size, std::string& error) {
  for (;;) {
    ssize_t n = ::read(fd_, out, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    error = std::strerror(errno);
    return std::nullopt;
  }
}

// Never fails: hands out min(size, remaining) bytes and drops them from the view. With 10 bytes
// left and size 65536 it returns 10, then 0 for the end.
std::optional<std::size_t> MemorySource::read(unsigned char* out, std::size_t size, std::string&) {
  std::size_t n = size < bytes_.size() ? size : bytes_.size();
  std::memcpy(out, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

// The z_stream starts zeroed and inflateInit2 waits for the first member in start_member, so
// stream_ready_ tells the destructor whether inflateEnd is owed.
GzipLines::GzipLines(ByteSource& source, ReadHook hook)
    : source_(source), poll_(hook), stream_(new z_stream{}), in_(kInputChunk), out_(kOutputChunk) {}

GzipLines::~GzipLines() {
  if (stream_ready_) inflateEnd(&z(stream_));
  delete static_cast<z_stream*>(stream_);
}

bool GzipLines::fail(MpsParseError error) {
  error_ = std::move(error);
  return false;
}

bool GzipLines::refill() {
  z_stream& s = z(stream_);
  // Once the source has reported its end no more reads are made; callers see no new input and
  // decide from source_done_.
  if (source_done_) return true;
  // Unread bytes move to the front so that a look-ahead (the two magic
  // bytes) can span a chunk boundary.
  if (s.avail_in > 0 && s.next_in != in_.data()) std::memmove(in_.data(), s.next_in, s.avail_in);
  s.next_in = in_.data();
  std::string text;
  std::optional<std::size_t> n = source_.read(in_.data() + s.avail_in, in_.size() - s.avail_in, text);
  if (!n) return fail(MpsParseError::io(std::move(text)));
  if (*n == 0) source_done_ = true;
  s.avail_in += static_cast<uInt>(*n);
  // Compressed bytes count too: members that decode to nothing are work.
  poll_.add(*n);
  return true;
}

// At a member boundary: the gzip magic must follow; after the first member,
// zero padding up to the end is allowed too.
bool GzipLines::start_member() {
  z_stream& s = z(stream_);
  // Loops until two bytes for the magic are held or the source is exhausted. After a member, zero
  // bytes are dropped before each check, so padding spread over several reads is skipped whole.
  for (;;) {
    if (members_ > 0) {
      while (s.avail_in > 0 && *s.next_in == 0) ++s.next_in, --s.avail_in;
    }
    if (s.avail_in >= 2 || source_done_) break;
    if (!refill()) return false;
  }
  // Only zeros, or nothing, followed a finished member: the text ends. Before any member an empty
  // input falls through to "not a gzip file".
  if (s.avail_in == 0 && members_ > 0) {
    phase_ = Phase::Done;
    return true;
  }
  if (s.avail_in < 2 || s.next_in[0] != 0x1f || s.next_in[1] != 0x8b) {
    return fail(MpsParseError::gzip(members_ == 0 ? "not a gzip file"
                                                  : "invalid gzip data: trailing bytes after the last member"));
  }
  // 16 + MAX_WBITS makes zlib expect the gzip wrapper and check its trailer; later members reuse
  // the stream through inflateReset.
  int rc = stream_ready_ ? inflateReset(&s) : inflateInit2(&s, 16 + MAX_WBITS);
  if (rc == Z_MEM_ERROR) throw std::bad_alloc();
  if (rc != Z_OK) return fail(MpsParseError::gzip("invalid gzip data: decoder start failed"));
  stream_ready_ = true;
  phase_ = Phase::InMember;
  return true;
}

bool GzipLines::decode_more() {
  z_stream& s = z(stream_);
  for (;;) {
    // A full out_ is not an error: next() moves the unfinished line to the front or doubles out_
    // before asking again.
    if (phase_ == Phase::Done || out_len_ == out_.size()) return true;
    if (phase_ == Phase::MemberStart) {
      if (!start_member()) return false;
      continue;
    }
    if (s.avail_in == 0 && !refill()) return false;
    s.next_out = reinterpret_cast<Bytef*>(out_.data() + out_len_);
    s.avail_out = static_cast<uInt>(out_.size() - out_len_);
    int rc = inflate(&s, Z_NO_FLUSH);
    auto produced = static_cast<std::size_t>(reinterpret_cast<char*>(s.next_out) - (out_.data() + out_len_));
    out_len_ += produced;
    poll_.add(produced);
    switch (rc) {
      // The member's trailer was checked; unread bytes behind it stay in next_in for start_member
      // on the next pass.
      case Z_STREAM_END:
        ++members_;
        phase_ = Phase::MemberStart;
        break;
      case Z_OK:
        break;
      case Z_BUF_ERROR:
        // No progress: input is needed and there is none left.
        if (s.avail_in == 0 && source_done_) return fail(MpsParseError::gzip("unexpected end of gzip data"));
        break;
      case Z_MEM_ERROR:
        throw std::bad_alloc();
      default:
        return fail(MpsParseError::gzip(std::string("invalid gzip data: ") + (s.msg ? s.msg : "corrupt stream")));
    }
    // Nothing decoded yet (a header consumed, or an empty member ended): go round again rather
    // than return to next() empty-handed.
    if (produced > 0) return true;
  }
}

GzipLines::Status GzipLines::next(std::string_view& line) {
  if (error_) return Status::Error;
  for (;;) {
    const char* begin = out_.data() + line_start_;
    std::size_t held = out_len_ - line_start_;
    // Only bytes not searched before are scanned, so a long line growing over several refills is
    // not searched from its start each time.
    const void* nl = held > scanned_ ? std::memchr(begin + scanned_, '\n', held - scanned_) : nullptr;
    std::size_t length;
    if (nl != nullptr) {
      length = static_cast<std::size_t>(static_cast<const char*>(nl) - begin);
      line_start_ += length + 1;
      // Only one "\r" directly before the "\n" is dropped; "a\r\r\n" yields "a\r".
      if (length > 0 && begin[length - 1] == '\r') --length;
    } else if (phase_ == Phase::Done) {
      if (held == 0) return Status::End;
      length = held;
      line_start_ = out_len_;
    } else {
      // A "\r" may still come off the end.
      if (held > kMaxLineBytes + 1) return too_long();
      scanned_ = held;
      // Keep the unfinished line and make room behind it; a line longer
      // than the buffer doubles it, up to twice the longest line.
      if (line_start_ > 0) {
        std::memmove(out_.data(), begin, held);
        line_start_ = 0;
        out_len_ = held;
      } else if (out_len_ == out_.size()) {
        // A 256 KiB out_ filled by one unfinished line starting at offset 0 becomes 512 KiB.
        out_.resize(out_.size() * 2);
      }
      if (!decode_more()) return Status::Error;
      continue;
    }
    // The bound applies after the "\r" is dropped, so a line of exactly kMaxLineBytes bytes
    // followed by "\r\n" is accepted.
    if (length > kMaxLineBytes) return too_long();
    scanned_ = 0;
    // line_number_ counts lines handed out, 1 for the first; too_long() adds one because the
    // offending line was never counted.
    ++line_number_;
    line = std::string_view(begin, length);
    // Checking line by line suffices: no byte of a valid multibyte character is 0x0A, so none can
    // straddle a line end.
    if (!is_valid_utf8(line)) {
      error_ = MpsParseError::invalid_utf8(line_number_);
      return Status::Error;
    }
    return Status::Line;
  }
}

GzipLines::Status GzipLines::too_long() {
  error_ = MpsParseError::line_too_long(line_number_ + 1, kMaxLineBytes);
  return Status::Error;
}

bool is_valid_utf8(std::string_view text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    // Plain ASCII, eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // A word with any high bit set falls back to byte-wise checks from its first byte.
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t extra;
    // Only the second byte's range depends on the lead; the later continuation bytes take the full
    // 0x80 to 0xBF.
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
      return false;
    }
    // end - p counts the lead too, so more than `extra` bytes must remain: lead 0xE2 with only two
    // bytes left fails.
    if (static_cast<std::size_t>(end - p) <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t k = 2; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
    }
    p += extra + 1;
  }
  return true;
}

}  // namespace vossel::mps
