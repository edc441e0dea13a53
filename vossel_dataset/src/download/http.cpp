#include "vossel_dataset/src/download/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "vossel_dataset/src/download/progress.hpp"

namespace vossel::download {

namespace {

// Reads of the body come in pieces of at most this size: it sets how often
// the progress line moves and the signals are polled.
constexpr long kChunkSize = 4096;
// A transfer slower than this many bytes a second for the whole period is
// given up, as a truncated one.
constexpr long kLowSpeedBytes = 1024;
constexpr long kLowSpeedSeconds = 60;
constexpr long kConnectSeconds = 30;

DownloadError setting_error(std::string text) {
  return DownloadError::of(DownloadError::Kind::Setting, std::move(text));
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl initialisation failed");
  });
}

std::string_view trimmed(std::string_view text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The state of one transfer, shared by the callbacks.
struct Transfer {
  bool show_progress;
  std::uint64_t max_size;
  const Poll& poll;

  // Of the response being received: its status and headers.
  long status = 0;
  bool has_location = false;
  std::optional<std::string> content_length;

  // Set once the final response's headers passed the checks.
  bool started = false;
  std::uint64_t total = 0;
  std::uint64_t count = 0;
  std::string body;
  // Our own reason to stop, which outranks the client's.
  std::optional<DownloadError> error;

  FetchStatus start() {
    if (!content_length) return DownloadError::no_content_length();
    Fetched<std::uint64_t> length = parse_content_length(*content_length);
    if (auto* error = std::get_if<DownloadError>(&length)) return *error;
    total = std::get<std::uint64_t>(length);
    if (total > max_size) return DownloadError::too_large(max_size);
    started = true;
    return std::nullopt;
  }

  bool stop(DownloadError reason) {
    error = std::move(reason);
    return false;
  }

  // One header line of any response, redirects included; the blank line
  // ends a response's headers.
  bool on_header(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      std::size_t space = line.find(' ');
      status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
      has_location = false;
      content_length.reset();
      return true;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view name = line.substr(0, colon);
      if (equals_ignoring_case(name, "location")) has_location = true;
      // The first of repeated headers counts.
      if (equals_ignoring_case(name, "content-length") && !content_length)
        content_length = std::string(trimmed(line.substr(colon + 1)));
      return true;
    }
    if (!trimmed(line).empty()) return true;
    // Interim responses, followed redirects and error statuses (which the
    // client reports itself) are not the body's response.
    bool redirect = status >= 300 && status < 400 && has_location;
    if (status < 200 || redirect || status >= 400) return true;
    if (FetchStatus failed = start()) return stop(*failed);
    return true;
  }

  // The order per chunk: poll, count, show, keep.
  bool on_chunk(std::string_view chunk) {
    if (!started) {
      if (FetchStatus failed = start()) return stop(*failed);
    }
    if (FetchStatus failed = poll()) return stop(*failed);
    count += chunk.size();
    if (count > max_size) return stop(DownloadError::too_large(max_size));
    if (show_progress) Progress::stdio(count, total);
    body.append(chunk);
    return true;
  }
};

std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->on_header(std::string_view(data, size * count)) ? size * count : 0;
}

std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  return transfer->on_chunk(std::string_view(data, size * count)) ? size * count : 0;
}

int progress_callback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->error) return 1;
  if (FetchStatus failed = transfer->poll()) {
    transfer->error = std::move(failed);
    return 1;
  }
  return 0;
}

using Easy = std::unique_ptr<CURL, void (*)(CURL*)>;
using HeaderList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;
using Url = std::unique_ptr<CURLU, void (*)(CURLU*)>;

}  // namespace

FetchStatus check_location(const std::string& location) {
  global_init();
  Url url(curl_url(), curl_url_cleanup);
  if (!url) throw std::bad_alloc();
  if (curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
    return setting_error("Invalid archive location: " + location);
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
  std::string scheme_text = scheme ? scheme : "";
  std::string host_text = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (scheme_text == "https") return std::nullopt;
  bool loopback = host_text == "127.0.0.1" || host_text == "[::1]" || equals_ignoring_case(host_text, "localhost");
  if (scheme_text == "http" && loopback) return std::nullopt;
  return setting_error("The archive location must be an https URL: " + location);
}

Fetched<std::uint64_t> parse_content_length(std::string_view text) {
  auto parse_error = [](const char* what) { return DownloadError::of(DownloadError::Kind::ParseInt, what); };
  if (text.empty()) return parse_error("cannot parse integer from empty string");
  if (text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return parse_error("invalid digit found in string");
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') return parse_error("invalid digit found in string");
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  if (overflow) return parse_error("number too large to fit in target type");
  return value;
}

Fetched<std::string> download(const std::string& location, bool show_progress, std::uint64_t max_size,
                              const Poll& poll) {
  if (FetchStatus refused = check_location(location)) return *refused;
  Easy easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) throw std::bad_alloc();
  // The body is read to the end of the connection (the length is only
  // announced, never trusted), so the server must close it after one
  // response: HTTP/1.1 with "Connection: close".
  HeaderList headers(curl_slist_append(nullptr, "Connection: close"), curl_slist_free_all);
  if (!headers) throw std::bad_alloc();
  Transfer transfer{show_progress, max_size, poll};
  char error_text[CURL_ERROR_SIZE] = "";
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, location.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(e, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_USERAGENT, "tarnwick");
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kChunkSize);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress_callback);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

  CURLcode code = curl_easy_perform(e);
  if (transfer.error) return *std::move(transfer.error);
  if (code != CURLE_OK) {
    // A read that fails once the body has begun ends it: the bytes so far
    // go on to the digest check, which a cut transfer cannot pass.
    if (transfer.started) return std::move(transfer.body);
    return DownloadError::of(DownloadError::Kind::Http, error_text[0] ? error_text : curl_easy_strerror(code));
  }
  if (!transfer.started) {
    if (FetchStatus failed = transfer.start()) return *failed;
  }
  // The read of zero bytes that ends the body is polled and shown too.
  if (FetchStatus failed = poll()) return *failed;
  if (show_progress) Progress::stdio(transfer.count, transfer.total);
  return std::move(transfer.body);
}

}  // namespace vossel::download
