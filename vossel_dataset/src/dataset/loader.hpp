#pragma once
// A benchmark set in the per-user cache: its folder, prepared on first use
// by downloading, verifying and unpacking the set's archive, and the
// instance files in it.
//
// Where an archive comes from and what it must hash to are settings: the
// built-in values, replaced by environment variables when those are set.
// An archive is unpacked only after its digest matched, into a scratch
// folder beside the set's that is renamed into place once complete, so the
// set folder, whose existence alone marks a set as present, never holds a
// partial extraction.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vossel_dataset/src/download/digest.hpp"
#include "vossel_dataset/src/download/http.hpp"
#include "vossel_dataset/src/error/dataset_error.hpp"
#include "vossel_dataset/src/error/download_error.hpp"

namespace vossel::dataset {

struct DatasetSpec {
  const char* folder;            // below the cache root: "miplib"
  const char* label;             // in messages: "MIPLIB"
  const char* location_setting;  // environment variable of the location
  const char* location;          // built-in location
  const char* digest_setting;    // environment variable of the digest
  const char* digest;            // built-in SHA-256 digest in hex; empty: not known
  const char* extension;         // of instance files: ".mps.gz"
  std::uint64_t max_size;        // bound on the archive's size, above the real one
};

extern const DatasetSpec kMiplib;
extern const DatasetSpec kQplib;

struct ArchiveSettings {
  std::string location;
  download::Sha256 digest;
};

// The location and digest in force. Error: Setting, for a location that
// is not https (or http to the loopback), a digest setting that is not 64
// hexadecimal digits, or a digest that is not known.
Fetched<ArchiveSettings> archive_settings(const DatasetSpec& spec);

// Whether `name` names a file directly in a folder: no separator, no NUL,
// and neither "." nor "..".
bool is_plain_file_name(std::string_view name) noexcept;

class DatasetLoader {
 public:
  // The loader of a set whose folder exists, downloading and unpacking the
  // archive when it does not. Error: Download.
  static std::variant<DatasetLoader, DatasetError> create(const DatasetSpec& spec, bool show_progress,
                                                          const download::Poll& poll);

  const std::string& folder() const noexcept { return folder_; }
  // The folder joined with `name` and the extension. Error: InvalidName.
  std::variant<std::string, DatasetError> file_path(std::string_view name) const;
  // The names of the folder's entries that end with the extension, the
  // extension cut off, in the order the system lists them. Error: Io.
  std::variant<std::vector<std::string>, DatasetError> available_names() const;

 private:
  DatasetLoader(const DatasetSpec& spec, std::string folder) : spec_(&spec), folder_(std::move(folder)) {}
  const DatasetSpec* spec_;
  std::string folder_;
};

}  // namespace vossel::dataset
