#pragma once
// A reader of ZIP archives held in memory. It trusts the central directory
// for sizes and offsets (the local headers may leave them zero when the
// archive was written as a stream) and checks every offset against the
// buffer before reading. Entries may be stored or compressed with deflate,
// bzip2 or Zstandard; single-disk archives without the ZIP64 extension
// only, which covers the benchmark archives by far.
//
// Decompression never trusts a stated size for memory: an entry is decoded
// through one piece-sized buffer into its sink, so memory does not grow with
// the entry, and decoding stops, as a failure, once the output passes the
// entry's stated uncompressed size.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vossel_dataset/src/error/download_error.hpp"

namespace vossel::download {

struct ZipEntry {
  std::string name;  // as stored, bytes unchanged
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;

  bool is_dir() const noexcept { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }
};

class ZipArchive {
 public:
  // Reads the central directory of `bytes`, which must outlive the archive.
  // Error: Zip.
  static Fetched<ZipArchive> open(std::string_view bytes);

  std::size_t size() const noexcept { return entries_.size(); }
  const ZipEntry& entry(std::size_t index) const { return entries_[index]; }

  // Where entry `index`'s data lies, after checking its local header, its
  // name and that its method is one this reader decodes. Error: Zip.
  Fetched<std::string_view> open_entry(std::size_t index) const;
  // Receives an entry's decoded bytes in order, a piece at a time; an error
  // it returns stops the decoding.
  using Sink = std::function<FetchStatus(std::string_view piece)>;
  // Decodes entry `index` into `sink` and checks it against its stated size
  // and CRC-32; the sink has seen every byte by the time a wrong checksum is
  // known. `data` is what open_entry gave. Error: Io, or the sink's. A
  // decoder without memory throws std::bad_alloc.
  FetchStatus extract_entry(std::size_t index, std::string_view data, const Sink& sink) const;

 private:
  ZipArchive(std::string_view bytes, std::vector<ZipEntry> entries) : bytes_(bytes), entries_(std::move(entries)) {}
  std::string_view bytes_;
  std::vector<ZipEntry> entries_;
};

// The normal components of an entry name, in order: empty, "." and ".."
// components and the root are dropped. Separators are "/".
std::vector<std::string_view> normal_components(std::string_view name);

}  // namespace vossel::download
