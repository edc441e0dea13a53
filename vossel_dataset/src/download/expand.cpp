/*
 * Unpacks the matching entries of an in-memory ZIP archive into one folder. The folder is created
 * first, then the archive's directory is read; for each entry its data is located, directories and
 * names not ending in the extension are skipped, and the decoded pieces are streamed through an
 * OutputFile into a file named by the entry's last normal component. The first error returns at
 * once and leaves what was already written.
 */
#include "vossel_dataset/src/download/expand.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "vossel_dataset/src/download/cache.hpp"
#include "vossel_dataset/src/download/zip_archive.hpp"

namespace vossel::download {

namespace {

DownloadError io_error(int error_number) { return DownloadError::of(DownloadError::Kind::Io, os_text(error_number)); }

// A file descriptor open for writing, closed on every path; only close()
// reports the failure of a last, delayed write.
class OutputFile {
 public:
  explicit OutputFile(int fd) noexcept : fd_(fd) {}
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  FetchStatus write(std::string_view contents) {
    while (!contents.empty()) {
      ssize_t written = ::write(fd_, contents.data(), contents.size());
      // An interrupted write wrote nothing, so the same bytes are tried again.
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return io_error(errno);
      // A short write is normal; the loop resends only the bytes not yet written until none
      // remain.
      contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
  }
  FetchStatus close() {
    int fd = fd_;
    // The descriptor is forgotten before closing, so the destructor cannot close it a second time,
    // whether or not this close succeeds.
    fd_ = -1;
    if (::close(fd) != 0) return io_error(errno);
    return std::nullopt;
  }

 private:
  int fd_;
};

}  // namespace

FetchStatus expand_zip_archive(std::string_view bytes, const std::string& folder, std::string_view extension) {
  if (FetchStatus failed = create_dirs(folder)) return failed;
  Fetched<ZipArchive> opened = ZipArchive::open(bytes);
  if (auto* error = std::get_if<DownloadError>(&opened)) return *error;
  const ZipArchive& archive = std::get<ZipArchive>(opened);
  for (std::size_t i = 0; i < archive.size(); ++i) {
    // The entry is located before the directory test, so a directory entry with a bad header or
    // unsupported method still ends the whole expansion.
    Fetched<std::string_view> data = archive.open_entry(i);
    if (auto* error = std::get_if<DownloadError>(&data)) return *error;
    const ZipEntry& entry = archive.entry(i);
    if (entry.is_dir()) continue;
    std::vector<std::string_view> parts = normal_components(entry.name);
    // The sanitized name ends where its last component does, so the test
    // on the last component is the test on the whole name.
    if (parts.empty() || !parts.back().ends_with(extension)) continue;
    std::string path = folder + "/" + std::string(parts.back());
    // O_TRUNC lets a later entry with the same last component overwrite an earlier one; the 0666
    // mode is narrowed by the process umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return io_error(errno);
    OutputFile file(fd);
    if (FetchStatus failed = archive.extract_entry(i, std::get<std::string_view>(data),
                                                   [&](std::string_view piece) { return file.write(piece); }))
      return failed;
    // Closed explicitly so its error is returned; the destructor would drop it.
    if (FetchStatus failed = file.close()) return failed;
  }
  return std::nullopt;
}

}  // namespace vossel::download
