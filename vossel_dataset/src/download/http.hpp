#pragma once
// Fetching an archive over HTTPS into memory, with an optional progress
// line. The server's Content-Length is required but serves only as the
// progress total and for the size bound: the body is read to the end of the
// connection, and a transfer cut short shows up in the digest check.
#include <cstdint>
#include <functional>
#include <string>

#include "vossel_dataset/src/error/download_error.hpp"

namespace vossel::download {

// Called after every chunk and at least once a second while the transfer
// waits; an error it returns stops the transfer with that error.
using Poll = std::function<FetchStatus()>;

// Nothing for an https location, or a plain http one whose host is the
// loopback (127.0.0.1, ::1, localhost); the Setting error otherwise.
FetchStatus check_location(const std::string& location);

// Content-Length as Rust-style unsigned parsing reads it: digits after an
// optional "+". Error: ParseInt with the parser's text.
Fetched<std::uint64_t> parse_content_length(std::string_view text);

// GETs `location` and returns the body. Redirects are followed to https
// locations only. A body announced or delivered beyond `max_size` bytes is
// TooLarge. Errors: Setting, Http, NoContentLength, ParseInt, TooLarge and
// whatever `poll` returns.
Fetched<std::string> download(const std::string& location, bool show_progress, std::uint64_t max_size,
                              const Poll& poll);

}  // namespace vossel::download
