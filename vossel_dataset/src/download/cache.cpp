/*
 * Finds the per-user cache root for benchmark sets and creates it on demand. dataset_root builds
 * the root from local_config_dir, which takes the home directory from HOME or the password
 * database. When the root cannot be stat'ed, dataset_root calls create_dirs to make it and each
 * missing parent in turn.
 */
#include "vossel_dataset/src/download/cache.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vossel::download {

std::string os_text(int error_number) {
  return std::strerror(error_number);
}

namespace {

std::optional<std::string> home_dir() {
  const char* home = std::getenv("HOME");
  // A non-empty HOME wins. An unset or empty HOME falls back to the password database.
  if (home != nullptr && home[0] != '\0') return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit; 16384 bytes is used in that case.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A lookup error, a missing entry, or an empty home field all count as no home directory.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] == '\0')
    return std::nullopt;
  return std::string(found->pw_dir);
}

}  // namespace

std::optional<std::string> local_config_dir() {
#ifdef __APPLE__
  std::optional<std::string> home = home_dir();
  if (!home) return std::nullopt;
  return *home + "/Library/Application Support";
#else
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // Only a value starting with '/' is taken; a relative XDG_CONFIG_HOME falls back to ".config"
  // below the home directory.
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg);
  std::optional<std::string> home = home_dir();
  if (!home) return std::nullopt;
  return *home + "/.config";
#endif
}

FetchStatus create_dirs(const std::string& path) {
  // Each prefix that ends before a separator, then the whole path; a
  // component that already exists as a directory is passed over.
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end != path.size() && path[end] != '/') continue;
    // For "/a//b" the prefixes tried are "/a" and then "/a//b". The root "/" and the empty piece
    // between the two slashes are skipped.
    if (path[end - 1] == '/') continue;
    std::string prefix = path.substr(0, end);
    if (mkdir(prefix.c_str(), 0777) == 0) continue;
    int error_number = errno;
    struct stat info {};
    // An existing entry that is not a directory is reported as an Io error with the EEXIST text.
    if (error_number == EEXIST && stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    return DownloadError::of(DownloadError::Kind::Io, os_text(error_number));
  }
  return std::nullopt;
}

Fetched<std::string> dataset_root() {
  std::optional<std::string> base = local_config_dir();
  if (!base) return DownloadError::data_dir_not_found();
  std::string root = *base + "/tarnwick/dataset";
  struct stat info {};
  // A root that can be stat'ed is returned as it is, without any creation.
  if (stat(root.c_str(), &info) == 0) return root;
  if (FetchStatus failed = create_dirs(root)) return *failed;
  return root;
}

}  // namespace vossel::download
