#pragma once
// Unpacking the instance files of a benchmark archive into one flat folder.
#include <string>
#include <string_view>

#include "vossel_dataset/src/error/download_error.hpp"

namespace vossel::download {

// Writes every file entry of the ZIP archive `bytes` whose sanitized name
// ends with `extension` (bytes compared exactly) to `folder`, under the last
// component of its name; a later entry of the same file name replaces an
// earlier one. Each entry is decoded straight into its file, in pieces, so
// memory does not grow with an entry's size. Creates `folder` first.
// Errors: Io, Zip; files written before a failure stay, and so does the
// part of a file written before its entry failed.
FetchStatus expand_zip_archive(std::string_view bytes, const std::string& folder, std::string_view extension);

}  // namespace vossel::download
