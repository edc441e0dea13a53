/*
 * Prepares a benchmark set's folder in the user cache and maps instance names to files inside it.
 * DatasetLoader::create finds the cache root, and when the set folder cannot be stat'ed it calls
 * fill_folder. fill_folder resolves the archive settings (environment variables override the
 * built-in values), downloads the archive within spec.max_size and checks its SHA-256 digest. It
 * then unpacks the archive into a uniquely named scratch folder and renames that folder into
 * place. ScratchFolder removes the scratch folder on every path except a successful rename. The
 * loader then builds instance paths and lists instance names by extension.
 */
#include "vossel_dataset/src/dataset/loader.hpp"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "vossel_dataset/src/download/cache.hpp"
#include "vossel_dataset/src/download/expand.hpp"

namespace vossel::dataset {

namespace {

// Both archives are a few hundred megabytes.
constexpr std::uint64_t kMaxArchiveSize = std::uint64_t{2} << 30;

DownloadError setting_error(std::string text) {
  return DownloadError::of(DownloadError::Kind::Setting, std::move(text));
}
DownloadError io_error(int error_number) {
  return DownloadError::of(DownloadError::Kind::Io, download::os_text(error_number));
}

// A fresh, empty folder beside the set's, made with the set folder's mode.
Fetched<std::string> make_scratch_folder(const std::string& root, const DatasetSpec& spec) {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    // For example, process 4242 and entropy value 0x1a2b give the suffix "4242-00001a2b", so the
    // folder becomes ".miplib.partial-4242-00001a2b" beside "miplib".
    std::snprintf(suffix, sizeof suffix, "%ld-%08x", static_cast<long>(getpid()), static_cast<unsigned>(entropy()));
    std::string path = root + "/." + spec.folder + ".partial-" + suffix;
    if (mkdir(path.c_str(), 0777) == 0) return path;
    // EEXIST only means the random name clashed with another folder, so the loop tries a new name;
    // any other error ends the attempts at once. After 100 clashes the function gives up with an
    // EEXIST error.
    if (errno != EEXIST) return io_error(errno);
  }
  return io_error(EEXIST);
}

// This is the nftw callback. A failed removal is ignored, and returning 0 keeps the walk going
// over the remaining entries.
int remove_entry(const char* path, const struct stat*, int, FTW*) {
  ::remove(path);
  return 0;
}

// The scratch folder, removed with whatever it holds on every way out of
// the setup, an exception (no memory) included, unless it was renamed into
// place. The removal allocates nothing that could throw while an exception
// passes.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string path) : path_(std::move(path)) {}
  ~ScratchFolder() {
    // FTW_DEPTH reports a folder's contents before the folder itself, so each folder is already
    // empty when remove reaches it. FTW_PHYS removes symbolic links themselves instead of
    // following them. 16 bounds the number of descriptors nftw keeps open.
    if (!kept_) nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const noexcept { return path_; }
  void keep() noexcept { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

// Downloads, verifies and unpacks the archive into `folder`.
FetchStatus fill_folder(const DatasetSpec& spec, const std::string& root, const std::string& folder,
                        bool show_progress, const download::Poll& poll) {
  // Settings are resolved first, so a bad location or digest fails before any network traffic.
  Fetched<ArchiveSettings> settings = archive_settings(spec);
  if (auto* error = std::get_if<DownloadError>(&settings)) return *error;
  const ArchiveSettings& archive = std::get<ArchiveSettings>(settings);
  Fetched<std::string> bytes = download::download(archive.location, show_progress, spec.max_size, poll);
  if (auto* error = std::get_if<DownloadError>(&bytes)) return *error;
  const std::string& body = std::get<std::string>(bytes);
  // The digest is checked before any folder is made, so unverified bytes never reach the disk.
  if (FetchStatus failed = download::check_sha256_digest(body, archive.digest)) return failed;
  Fetched<std::string> made = make_scratch_folder(root, spec);
  if (auto* error = std::get_if<DownloadError>(&made)) return *error;
  // From here on, every early return destroys scratch, which removes any partial extraction.
  ScratchFolder scratch(std::get<std::string>(std::move(made)));
  if (FetchStatus failed = download::expand_zip_archive(body, scratch.path(), spec.extension)) return failed;
  if (std::rename(scratch.path().c_str(), folder.c_str()) != 0) {
    int error_number = errno;
    // Another process finished first: its folder is as good as ours.
    if (error_number == EEXIST || error_number == ENOTEMPTY) return std::nullopt;
    return io_error(error_number);
  }
  // keep is called only after the rename succeeded, because the folder now lives under the set's
  // name and must not be removed.
  scratch.keep();
  return std::nullopt;
}

}  // namespace

const DatasetSpec kMiplib = {
    "miplib",  "MIPLIB", "TARNWICK_MIPLIB_URL", "https://miplib.zib.de/downloads/benchmark.zip",
    "TARNWICK_MIPLIB_SHA256", "", ".mps.gz", kMaxArchiveSize,
};

const DatasetSpec kQplib = {
    "qplib", "QPLIB", "TARNWICK_QPLIB_URL", "https://qplib.zib.de/qplib.zip", "TARNWICK_QPLIB_SHA256", "",
    ".qplib", kMaxArchiveSize,
};

Fetched<ArchiveSettings> archive_settings(const DatasetSpec& spec) {
  const char* location = std::getenv(spec.location_setting);
  const char* digest = std::getenv(spec.digest_setting);
  ArchiveSettings out{location != nullptr ? location : spec.location, {}};
  std::string digest_text = digest != nullptr ? digest : spec.digest;
  // The "not known" error applies only when the variable is unset. A variable set to an empty
  // string is parsed instead and fails with the format error.
  if (digest == nullptr && digest_text.empty())
    return setting_error(std::string("The SHA256 digest of the ") + spec.label +
                         " archive is not known, so it is not downloaded. Set the environment variable " +
                         spec.digest_setting + " to the archive's SHA256 digest (64 hexadecimal digits)");
  std::optional<download::Sha256> parsed = download::parse_hex_digest(digest_text);
  if (!parsed)
    return setting_error(std::string(spec.digest_setting) + " must be 64 hexadecimal digits, not \"" + digest_text +
                         "\"");
  out.digest = *parsed;
  // The location is checked only after the digest has been accepted, so a bad digest is reported
  // first.
  if (FetchStatus refused = download::check_location(out.location)) return *refused;
  return out;
}

bool is_plain_file_name(std::string_view name) noexcept {
  // For example, "air04" passes, while "a/b", "..", and any name holding a NUL are rejected.
  return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::variant<DatasetLoader, DatasetError> DatasetLoader::create(const DatasetSpec& spec, bool show_progress,
                                                                const download::Poll& poll) {
  // The download failure's text is kept and the error is reported under the Download kind.
  auto failure = [](DownloadError error) { return DatasetError::of(DatasetError::Kind::Download, error.text()); };
  Fetched<std::string> root = download::dataset_root();
  if (auto* error = std::get_if<DownloadError>(&root)) return failure(*error);
  std::string folder = std::get<std::string>(root) + "/" + spec.folder;
  struct stat info {};
  // Any stat failure, not only a missing folder, leads to a download. A successful stat skips it,
  // since existence alone marks the set as present.
  if (stat(folder.c_str(), &info) != 0) {
    if (FetchStatus failed = fill_folder(spec, std::get<std::string>(root), folder, show_progress, poll))
      return failure(*failed);
  }
  return DatasetLoader(spec, std::move(folder));
}

std::variant<std::string, DatasetError> DatasetLoader::file_path(std::string_view name) const {
  if (!is_plain_file_name(name))
    return DatasetError::of(DatasetError::Kind::InvalidName,
                            "Invalid instance name \"" + std::string(name) + "\": it must be a plain file name");
  // For kMiplib, the name "air04" becomes "<folder>/air04.mps.gz".
  return folder_ + "/" + std::string(name) + spec_->extension;
}

std::variant<std::vector<std::string>, DatasetError> DatasetLoader::available_names() const {
  DIR* dir = opendir(folder_.c_str());
  if (dir == nullptr) return DatasetError::of(DatasetError::Kind::Io, download::os_text(errno));
  // closedir runs on every return from here on.
  std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, closedir);
  std::string_view extension = spec_->extension;
  std::vector<std::string> names;
  // readdir has no failure of a single entry: an error ends the listing as
  // its end does.
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    // For example, "air04.mps.gz" yields "air04". Because the sizes may be equal, an entry named
    // exactly the extension yields an empty name.
    if (name.size() >= extension.size() && name.ends_with(extension))
      names.emplace_back(name.substr(0, name.size() - extension.size()));
  }
  return names;
}

}  // namespace vossel::dataset
