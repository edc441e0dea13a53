#pragma once
// The per-user cache of benchmark sets: "tarnwick/dataset" below the
// user's local configuration directory, one folder per set. A set folder
// that exists is complete: it only ever appears by a rename of a finished
// extraction.
#include <optional>
#include <string>

#include "vossel_dataset/src/error/download_error.hpp"

namespace vossel::download {

// The local configuration directory: "Library/Application Support" below
// the home directory on macOS; elsewhere $XDG_CONFIG_HOME when it is an
// absolute path, else ".config" below the home directory. The home
// directory is $HOME when set and not empty, else the user database's.
// Nothing when there is no home directory.
std::optional<std::string> local_config_dir();

// The cache root, created with its missing parents when it cannot be
// stat'ed. Errors: DataDirNotFound, Io.
Fetched<std::string> dataset_root();

// Creates `path` and its missing parents with mode 0777 (before the umask);
// an existing directory is fine. Error: Io with the system's text.
FetchStatus create_dirs(const std::string& path);

// The system's text for an errno value: "No such file or directory".
std::string os_text(int error_number);

}  // namespace vossel::download
