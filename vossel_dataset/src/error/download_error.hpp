#pragma once
// The errors of preparing a benchmark set: fetching its archive, checking
// it and unpacking it. Each variant has one fixed text, or carries the text
// of the library or system call that failed.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vossel {

class DownloadError {
 public:
  enum class Kind : std::uint8_t {
    DataDirNotFound,
    NoContentLength,
    DigestMismatch,
    ParseInt,
    Http,
    Zip,
    Io,
    // A Python exception raised by a signal handler during the transfer:
    // its type name and text.
    Other,
    // The archive announces or delivers more bytes than the set's bound.
    TooLarge,
    // A location or digest setting that cannot be used.
    Setting,
  };

  static DownloadError data_dir_not_found() { return {Kind::DataDirNotFound, "Data directory not found"}; }
  static DownloadError no_content_length() {
    return {Kind::NoContentLength, "HTTP Response does not contains Content-Length header"};
  }
  static DownloadError digest_mismatch() {
    return {Kind::DigestMismatch, "The SHA256 digest of the downloaded file does not match the expected value"};
  }
  static DownloadError too_large(std::uint64_t limit) {
    return {Kind::TooLarge, "The archive is larger than the limit of " + std::to_string(limit) + " bytes"};
  }
  static DownloadError of(Kind kind, std::string text) { return {kind, std::move(text)}; }

  Kind kind() const noexcept { return kind_; }
  const std::string& text() const noexcept { return text_; }

 private:
  DownloadError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// A step's value, or the error that stops the setup.
template <class T>
using Fetched = std::variant<T, DownloadError>;
// A step without a value: nothing, or its error.
using FetchStatus = std::optional<DownloadError>;

}  // namespace vossel
