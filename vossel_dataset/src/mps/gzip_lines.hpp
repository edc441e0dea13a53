#pragma once
// The lines of a gzip-compressed text, decoded as they are read: only the
// line being handed out and one buffer of decoded text are held, never the
// whole text.
//
// Every member of a multi-member file is decoded, as gzip tools do, and zero
// bytes after the last member are padding. Anything that keeps the text
// from being read whole is an error, never an early end: a failed read, a
// file that is not gzip, a corrupt or truncated stream, invalid UTF-8, a
// line longer than kMaxLineBytes. An empty gzip stream is an empty text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vossel_dataset/src/mps/error.hpp"
#include "vossel_dataset/src/read_poll.hpp"

namespace vossel::mps {

// Where the compressed bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `out`: their count, 0 at the end; nullopt after
  // a failure, with its text in `error`.
  virtual std::optional<std::size_t> read(unsigned char* out, std::size_t size, std::string& error) = 0;
};

// A file descriptor, owned and closed.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) noexcept : fd_(fd) {}
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::optional<std::size_t> read(unsigned char* out, std::size_t size, std::string& error) override;

 private:
  int fd_;
};

// Bytes held in memory (borrowed).
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) noexcept : bytes_(bytes) {}
  std::optional<std::size_t> read(unsigned char* out, std::size_t size, std::string& error) override;

 private:
  std::string_view bytes_;
};

// The longest line read. Real MPS lines hold a few names and numbers and
// stay far below a kilobyte; without a bound, one line of a small gzip file
// (a long run of one character compresses a thousandfold) would be held
// whole, in a buffer doubled for it and in the copies made of its fields.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

class GzipLines {
 public:
  // `hook` is called as the text is decoded (see ReadPoll).
  explicit GzipLines(ByteSource& source, ReadHook hook = nullptr);
  ~GzipLines();
  GzipLines(const GzipLines&) = delete;
  GzipLines& operator=(const GzipLines&) = delete;

  enum class Status { Line, End, Error };
  // The next line without its "\n" and a "\r" just before it; the last line
  // needs no line end. The view lives until the next call. After Error the
  // reason is in error().
  Status next(std::string_view& line);
  const MpsParseError& error() const noexcept { return *error_; }

 private:
  enum class Phase { MemberStart, InMember, Done };
  // Decodes more text after the held part; false on an error.
  bool decode_more();
  bool start_member();
  // Reads more compressed bytes behind the unread ones; false on a failure.
  bool refill();
  bool fail(MpsParseError error);
  Status too_long();

  ByteSource& source_;
  ReadPoll poll_;
  void* stream_;  // z_stream, kept out of this header
  bool stream_ready_ = false;
  std::vector<unsigned char> in_;
  bool source_done_ = false;
  std::vector<char> out_;
  std::size_t line_start_ = 0;  // first byte of out_ not yet handed out
  std::size_t scanned_ = 0;     // bytes from line_start_ known to hold no "\n"
  std::size_t out_len_ = 0;
  Phase phase_ = Phase::MemberStart;
  std::uint64_t members_ = 0;
  std::uint64_t line_number_ = 0;
  std::optional<MpsParseError> error_;
};

// Whether `text` is valid UTF-8 (no overlong forms, surrogates or code
// points beyond U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace vossel::mps
