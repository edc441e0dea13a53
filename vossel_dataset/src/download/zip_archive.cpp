/*
 * Reads a ZIP archive held in memory and decodes its entries. open scans backwards for the
 * end-of-directory record, rejects ZIP64 and multi-disk archives, and copies each central
 * directory record into a ZipEntry. open_entry then checks one entry's name, flags, method and
 * local header and returns a view of its data. extract_entry passes that view through stored
 * copying or a zlib, bzip2 or Zstandard decoder, whose output is handed to the caller's sink in 64
 * KiB pieces while a Tally counts its size and CRC-32 for the final check.
 */
#include "vossel_dataset/src/download/zip_archive.hpp"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <memory>
#include <new>

namespace vossel::download {

namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndOfDirectorySize = 22;
// The comment length field is 16 bits, which bounds how far before the end the end record can
// start.
constexpr std::size_t kMaxCommentSize = 0xFFFF;

enum Method : std::uint16_t { kStored = 0, kDeflated = 8, kBzip2 = 12, kZstd = 93 };

// Decoded output is handed on in pieces of this size.
constexpr std::size_t kOutputPiece = 1 << 16;

// ZIP integers are little-endian: the byte at `at` is the low one.
std::uint16_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t u32_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16_at(b, at)) | static_cast<std::uint32_t>(u16_at(b, at + 2)) << 16;
}

DownloadError zip_error(std::string text) { return DownloadError::of(DownloadError::Kind::Zip, std::move(text)); }
DownloadError io_error(std::string text) { return DownloadError::of(DownloadError::Kind::Io, std::move(text)); }

// Whether [offset, offset + length) lies inside a buffer of `size` bytes.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // Written as a subtraction so offset + length is never formed and cannot wrap around.
  return offset <= size && length <= size - offset;
}

// What an entry's bytes add up to so far, checked at its end.
struct Tally {
  std::uint64_t size = 0;
  // crc32 with a null buffer returns zlib's starting value for a running checksum.
  uLong crc = crc32(0L, Z_NULL, 0);
};

// Hands one piece of an entry's output to the sink, counting it; output
// past `limit` stops the decoding.
FetchStatus pass_on(std::string_view piece, std::uint64_t limit, Tally& tally, const ZipArchive::Sink& sink) {
  // limit - min(limit, size) is the room left and cannot underflow: with limit 100 and 90 bytes
  // counted, a 20-byte piece exceeds the 10 left and fails.
  if (piece.size() > limit - std::min<std::uint64_t>(limit, tally.size))
    return io_error("entry is larger than its stated size");
  tally.size += piece.size();
  // The cast is exact because every piece is at most kOutputPiece bytes.
  tally.crc = crc32(tally.crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
  return sink(piece);
}

// Hands a decoder's output on piece by piece; `step` decodes into [buffer,
// buffer + room) and returns how many bytes it wrote, or -1 when the stream
// ended, or -2 on corrupt input.
template <class Step>
FetchStatus drain(std::uint64_t limit, Tally& tally, const ZipArchive::Sink& sink, const char* what, Step&& step) {
  // One buffer per entry, reused for every step, so memory stays fixed however large the output.
  auto piece = std::make_unique<char[]>(kOutputPiece);
  while (true) {
    long long produced = step(piece.get(), kOutputPiece);
    if (produced == -2) return io_error(std::string("corrupt ") + what + " stream");
    if (produced == -1) return std::nullopt;
    if (FetchStatus failed = pass_on({piece.get(), static_cast<std::size_t>(produced)}, limit, tally, sink))
      return failed;
  }
}

// Runs a zlib-style decoder (zlib's or bzip2's: the same stream fields,
// other pointer types) over `data`; `decode` takes one step and returns
// `ok`, `end` at the stream's end, `no_memory`, or anything else for
// corrupt input.
template <class Stream, class Decode>
FetchStatus pump(Stream& stream, std::string_view data, std::uint64_t limit, Tally& tally,
                 const ZipArchive::Sink& sink, const char* what, Decode&& decode, int ok, int end, int no_memory) {
  using In = decltype(stream.next_in);
  using Out = decltype(stream.next_out);
  using Count = decltype(stream.avail_in);
  std::string_view rest = data;
  bool ended = false;
  return drain(limit, tally, sink, what, [&](char* buffer, std::size_t room) -> long long {
    if (ended) return -1;
    // Input is offered at most 1 GiB at a time so the count fits the decoder's unsigned int
    // avail_in.
    std::size_t given = std::min<std::size_t>(rest.size(), 1u << 30);
    stream.next_in = reinterpret_cast<In>(const_cast<char*>(rest.data()));
    stream.avail_in = static_cast<Count>(given);
    stream.next_out = reinterpret_cast<Out>(buffer);
    stream.avail_out = static_cast<Count>(room);
    int status = decode(&stream);
    // Thrown after `guard` in the caller is set up, so unwinding still ends the decoder.
    if (status == no_memory) throw std::bad_alloc();
    // Only what the decoder consumed is dropped from the input; the rest is offered again next
    // step.
    rest.remove_prefix(given - stream.avail_in);
    std::size_t produced = room - stream.avail_out;
    if (status == end) ended = true;
    else if (status != ok || (produced == 0 && rest.empty())) return -2;
    return static_cast<long long>(produced);
  });
}

FetchStatus inflate_raw(std::string_view data, std::uint64_t limit, Tally& tally, const ZipArchive::Sink& sink) {
  z_stream stream{};
  // Negative window bits select raw deflate with no zlib header or trailer, as ZIP stores it.
  int started = inflateInit2(&stream, -MAX_WBITS);
  if (started == Z_MEM_ERROR) throw std::bad_alloc();
  if (started != Z_OK) return io_error("cannot start the deflate decoder");
  // Ends the decoder on every return path, including errors.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
  auto step = [](z_stream* s) { return inflate(s, Z_NO_FLUSH); };
  return pump(stream, data, limit, tally, sink, "deflate", step, Z_OK, Z_STREAM_END, Z_MEM_ERROR);
}

FetchStatus bunzip(std::string_view data, std::uint64_t limit, Tally& tally, const ZipArchive::Sink& sink) {
  bz_stream stream{};
  // Zero verbosity and zero for the small-memory flag, so the default decoding algorithm is used.
  int started = BZ2_bzDecompressInit(&stream, 0, 0);
  if (started == BZ_MEM_ERROR) throw std::bad_alloc();
  if (started != BZ_OK) return io_error("cannot start the bzip2 decoder");
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&stream, BZ2_bzDecompressEnd);
  return pump(stream, data, limit, tally, sink, "bzip2", BZ2_bzDecompress, BZ_OK, BZ_STREAM_END, BZ_MEM_ERROR);
}

FetchStatus unzstd(std::string_view data, std::uint64_t limit, Tally& tally, const ZipArchive::Sink& sink) {
  std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!context) throw std::bad_alloc();
  // `pos` advances across steps, so each call resumes where the last one stopped.
  ZSTD_inBuffer input{data.data(), data.size(), 0};
  // Frames follow one another; the stream ends where the input does, and
  // only after a frame is complete and flushed. A frame's window, up to
  // the decoder's default bound of 128 MiB, is allocated when it starts.
  bool finished = false;
  return drain(limit, tally, sink, "Zstandard", [&](char* buffer, std::size_t room) -> long long {
    if (finished) return -1;
    ZSTD_outBuffer output{buffer, room, 0};
    std::size_t before = input.pos;
    std::size_t hint = ZSTD_decompressStream(context.get(), &output, &input);
    if (ZSTD_isError(hint)) {
      if (ZSTD_getErrorCode(hint) == ZSTD_error_memory_allocation) throw std::bad_alloc();
      return -2;
    }
    // A hint of 0 means a frame is fully decoded and flushed; only with the input also used up is
    // the stream done, otherwise the next frame follows.
    if (hint == 0 && input.pos == input.size) finished = true;
    else if (output.pos == 0 && input.pos == before) return -2;
    return static_cast<long long>(output.pos);
  });
}

}  // namespace

std::vector<std::string_view> normal_components(std::string_view name) {
  std::vector<std::string_view> out;
  while (!name.empty()) {
    std::size_t cut = name.find('/');
    std::string_view part = name.substr(0, cut);
    // ".." is dropped rather than undoing the previous part: "a//./b/../c.txt" gives a, b, c.txt,
    // so no result climbs above the folder.
    if (!part.empty() && part != "." && part != "..") out.push_back(part);
    if (cut == std::string_view::npos) break;
    name.remove_prefix(cut + 1);
  }
  return out;
}

Fetched<ZipArchive> ZipArchive::open(std::string_view bytes) {
  // Too short to hold even an end record without a comment.
  if (bytes.size() < kEndOfDirectorySize) return zip_error("invalid Zip archive: could not find central directory end");
  // The end record is the last one whose signature appears within the
  // reach of the longest comment.
  std::size_t lowest = bytes.size() - kEndOfDirectorySize > kMaxCommentSize
                           ? bytes.size() - kEndOfDirectorySize - kMaxCommentSize
                           : 0;
  // The search starts at the last offset where a whole end record fits and moves backwards.
  std::size_t end = bytes.size() - kEndOfDirectorySize;
  while (u32_at(bytes, end) != kEndOfDirectory) {
    if (end == lowest) return zip_error("invalid Zip archive: could not find central directory end");
    --end;
  }
  // A ZIP64 locator is 20 bytes and sits immediately before the end record.
  if (end >= 20 && u32_at(bytes, end - 20) == kZip64Locator)
    return zip_error("unsupported Zip archive: ZIP64 is not supported");
  // Both disk numbers must be 0 for a single-disk archive.
  if (u16_at(bytes, end + 4) != 0 || u16_at(bytes, end + 6) != 0)
    return zip_error("unsupported Zip archive: multi-disk archives are not supported");
  std::uint16_t count = u16_at(bytes, end + 10);
  std::uint64_t directory_size = u32_at(bytes, end + 12);
  std::uint64_t at = u32_at(bytes, end + 16);
  // The directory must end before the end record itself.
  if (!fits(at, directory_size, end)) return zip_error("invalid Zip archive: central directory out of bounds");

  std::vector<ZipEntry> entries;
  // At most 65535 entries, since the count is 16 bits.
  entries.reserve(count);
  for (std::uint16_t i = 0; i < count; ++i) {
    // Each record's fixed part is checked before any field of it is read.
    if (!fits(at, kCentralHeaderSize, end) || u32_at(bytes, at) != kCentralHeader)
      return zip_error("invalid Zip archive: invalid central directory file header");
    ZipEntry entry;
    entry.flags = u16_at(bytes, at + 8);
    entry.method = u16_at(bytes, at + 10);
    entry.crc32 = u32_at(bytes, at + 16);
    entry.compressed_size = u32_at(bytes, at + 20);
    entry.uncompressed_size = u32_at(bytes, at + 24);
    std::uint64_t name_size = u16_at(bytes, at + 28);
    std::uint64_t extra_size = u16_at(bytes, at + 30);
    std::uint64_t comment_size = u16_at(bytes, at + 32);
    entry.local_header_offset = u32_at(bytes, at + 42);
    // Built in 64 bits from 16-bit lengths, so the sum cannot overflow.
    std::uint64_t record_size = kCentralHeaderSize + name_size + extra_size + comment_size;
    if (!fits(at, record_size, end)) return zip_error("invalid Zip archive: central directory out of bounds");
    // Copied, so the name does not depend on `bytes` staying alive.
    entry.name.assign(bytes.substr(at + kCentralHeaderSize, name_size));
    entries.push_back(std::move(entry));
    at += record_size;
  }
  return ZipArchive(bytes, std::move(entries));
}

Fetched<std::string_view> ZipArchive::open_entry(std::size_t index) const {
  const ZipEntry& entry = entries_[index];
  // A name with a NUL would be cut short when passed to the C file APIs.
  if (entry.name.find('\0') != std::string::npos) return zip_error("invalid Zip archive: entry name contains a NUL byte");
  // Bit 0 of the general-purpose flags marks an encrypted entry.
  if (entry.flags & 1u) return zip_error("unsupported Zip archive: encrypted entries are not supported");
  if (entry.method != kStored && entry.method != kDeflated && entry.method != kBzip2 && entry.method != kZstd)
    return zip_error("unsupported Zip archive: compression method " + std::to_string(entry.method) +
                     " is not supported");
  std::uint64_t at = entry.local_header_offset;
  if (!fits(at, kLocalHeaderSize, bytes_.size()) || u32_at(bytes_, at) != kLocalHeader)
    return zip_error("invalid Zip archive: invalid local file header");
  // The local header carries its own name and extra lengths, which may differ from the central
  // directory's, so the data offset is taken from the local ones.
  std::uint64_t data_at = at + kLocalHeaderSize + u16_at(bytes_, at + 26) + u16_at(bytes_, at + 28);
  if (!fits(data_at, entry.compressed_size, bytes_.size()))
    return zip_error("invalid Zip archive: entry data out of bounds");
  return bytes_.substr(data_at, entry.compressed_size);
}

FetchStatus ZipArchive::extract_entry(std::size_t index, std::string_view data, const Sink& sink) const {
  const ZipEntry& entry = entries_[index];
  // The stated size bounds the output: pass_on fails as soon as decoding would go past it.
  std::uint64_t limit = entry.uncompressed_size;
  Tally tally;
  FetchStatus failed;
  switch (entry.method) {
    case kStored:
      // Stored data is copied in kOutputPiece slices so the sink sees the same piece sizes as
      // decoded output.
      for (std::string_view rest = data; !rest.empty() && !failed;) {
        std::string_view piece = rest.substr(0, kOutputPiece);
        rest.remove_prefix(piece.size());
        failed = pass_on(piece, limit, tally, sink);
      }
      break;
    case kDeflated: failed = inflate_raw(data, limit, tally, sink); break;
    case kBzip2: failed = bunzip(data, limit, tally, sink); break;
    // Relies on open_entry having rejected every other method, so anything reaching here is
    // treated as Zstandard.
    default: failed = unzstd(data, limit, tally, sink); break;
  }
  if (failed) return failed;
  // Catches output that fell short; output beyond the stated size already failed inside pass_on.
  if (tally.size != entry.uncompressed_size) return io_error("entry size does not match its stated size");
  // Checked only after the sink received every byte, so a file written from a corrupt entry is
  // already complete on disk.
  if (tally.crc != entry.crc32) return io_error("Invalid checksum");
  return std::nullopt;
}

}  // namespace vossel::download
