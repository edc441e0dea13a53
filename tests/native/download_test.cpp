/*
 * Tests the dataset download helpers: size and progress texts, Content-Length parsing, location
 * checks, SHA-256 digests, file-name checks, and the ZIP reader and expander. A small ZIP writer
 * builds fixture archives in memory. For each entry it compresses the contents, appends a local
 * header and the data, and collects a matching central-directory record. An end record pointing at
 * that directory closes the archive. Entries may state a false CRC or uncompressed size so that
 * damage can be provoked, and each extraction gets its own temporary folder.
 */
#include <bzlib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>
#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "vossel_dataset/src/dataset/loader.hpp"
#include "vossel_dataset/src/download/digest.hpp"
#include "vossel_dataset/src/download/expand.hpp"
#include "vossel_dataset/src/download/http.hpp"
#include "vossel_dataset/src/download/progress.hpp"
#include "vossel_dataset/src/download/zip_archive.hpp"
#include "deflate_bytes.hpp"

namespace {

using namespace vossel::download;
using vossel::DownloadError;
using vossel::Fetched;
using vossel::FetchStatus;
using Kind = DownloadError::Kind;

// --- a ZIP writer for the fixtures ---

enum Method : std::uint16_t { kStored = 0, kDeflated = 8, kBzip2 = 12, kZstd = 93 };

// One archive member; aggregate order matters, so `{name, contents, method, 1234}` sets the CRC
// and a fifth value sets the stated size.
struct FixtureEntry {
  std::string name;
  std::string contents;
  std::uint16_t method = kStored;
  // Stored in the directory in place of the real CRC-32 when set.
  std::optional<std::uint32_t> crc;
  // Stated in place of the real uncompressed size when set.
  std::optional<std::uint32_t> size;
};

// Returns the bytes in the ZIP method's format; negative window bits make zlib emit raw deflate
// with no header, and any other method, such as 14, passes the text through as stored.
std::string compress(const std::string& text, std::uint16_t method) {
  std::string out;
  switch (method) {
    case kDeflated:
      return deflate_bytes(text, -MAX_WBITS);
    case kBzip2: {
      // A generous output bound; the call writes the real compressed length back into `size`,
      // which the later resize trims to.
      unsigned size = static_cast<unsigned>(text.size() * 2 + 600);
      out.resize(size);
      EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                         static_cast<unsigned>(text.size()), 9, 0, 0),
                BZ_OK);
      out.resize(size);
      return out;
    }
    case kZstd: {
      // The worst-case zstd size, so compression at level 3 cannot run out of room.
      out.resize(ZSTD_compressBound(text.size()));
      std::size_t size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
      EXPECT_FALSE(ZSTD_isError(size));
      out.resize(size);
      return out;
    }
    default: return text;
  }
}

// Little-endian, low byte first, so 0x0201 becomes bytes 01 02; put32 writes the low half first,
// turning 0x04034b50 into 50 4b 03 04.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8 & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::string zip(const std::vector<FixtureEntry>& entries) {
  std::string out, directory;
  for (const FixtureEntry& e : entries) {
    std::string data = compress(e.contents, e.method);
    // The CRC covers the uncompressed contents unless the entry overrides it.
    std::uint32_t crc = e.crc.value_or(
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.contents.data()),
                                         static_cast<uInt>(e.contents.size()))));
    // Taken before the local header is appended, because the directory record must point at that
    // header.
    std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    // Fields shared by the local header and the directory record, in ZIP order: version 20, flags,
    // method, time, date, CRC, compressed size, stated uncompressed size, name length, extra
    // length.
    auto common = [&](std::string& h) {
      put16(h, 20), put16(h, 0), put16(h, e.method), put16(h, 0), put16(h, 0);
      put32(h, crc), put32(h, static_cast<std::uint32_t>(data.size()));
      put32(h, e.size.value_or(static_cast<std::uint32_t>(e.contents.size())));
      put16(h, static_cast<std::uint32_t>(e.name.size())), put16(h, 0);
    };
    put32(out, 0x04034b50);
    common(out);
    out += e.name + data;
    put32(directory, 0x02014b50);
    put16(directory, 20);
    common(directory);
    // Comment length, disk number, internal and external attributes, all zero, then the local
    // header's offset.
    put16(directory, 0), put16(directory, 0), put16(directory, 0), put32(directory, 0), put32(directory, offset);
    directory += e.name;
  }
  std::uint32_t directory_at = static_cast<std::uint32_t>(out.size());
  out += directory;
  // End record: both disk numbers zero, entry count on this disk and in total, directory size,
  // directory offset, and an empty comment.
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0), put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size())), put32(out, directory_at), put16(out, 0);
  return out;
}

struct TempDir {
  std::string path;
  TempDir() {
    // Writable because mkdtemp replaces the six X's in place with a unique suffix and creates the
    // directory.
    char pattern[] = "/tmp/tarnwick-download-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::vector<std::string> files(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(path + "/" + folder))
      out.push_back(entry.path().filename());
    // Sorted so comparisons do not depend on directory iteration order.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

template <class T>
const DownloadError& error_of(const Fetched<T>& r) {
  // std::get throws if the result holds a value, so this helper only suits results that failed.
  return std::get<DownloadError>(r);
}

// --- texts ---

TEST(HumanReadableSize, PicksTheLargestUnitAndTruncates) {
  // Units step by 1024 and values truncate: 1536/1024 = 1.5 gives 1KB, 246000000/1048576 ≈ 234.6
  // gives 234MB, and UINT64_MAX/2^60 ≈ 15.99 gives 15EB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0B"},         {1023, "1023B"},         {1024, "1KB"},  {1536, "1KB"},
      {1048575, "1023KB"}, {1048576, "1MB"}, {246000000, "234MB"}, {UINT64_MAX, "15EB"},
  };
  for (auto [bytes, text] : cases) EXPECT_EQ(human_readable_size(bytes), text) << bytes;
}

TEST(Progress, TextAlignsSizesAndSpellsNonFinitePercentages) {
  // Percent is current/total·100 to one decimal: 4096/246000000 shows 0.0, 0/0 is NaN, 5/0 is inf,
  // and 300/200 is 150.0; short sizes are left-padded, six-character ones are not.
  const std::tuple<std::uint64_t, std::uint64_t, const char*> cases[] = {
      {4096, 246000000, "  4KB / 234MB (0.0%)"},
      {0, 0, "   0B /    0B (NaN%)"},
      {5, 0, "   5B /    0B (inf%)"},
      {300, 200, " 300B /  200B (150.0%)"},
      {1048576000, 1048576000, "1000MB / 1000MB (100.0%)"},
  };
  for (auto [current, total, text] : cases) EXPECT_EQ((Progress{current, total}.text()), text);
}

TEST(ContentLength, ParsesLikeAnUnsignedInteger) {
  EXPECT_EQ(std::get<std::uint64_t>(parse_content_length("+42")), 42u);
  EXPECT_EQ(std::get<std::uint64_t>(parse_content_length("18446744073709551615")), UINT64_MAX);
  // A leading plus is accepted but a minus is not, and one past UINT64_MAX overflows.
  const std::pair<const char*, const char*> failures[] = {
      {"", "cannot parse integer from empty string"},
      {"12a", "invalid digit found in string"},
      {"+", "invalid digit found in string"},
      {"-1", "invalid digit found in string"},
      {"18446744073709551616", "number too large to fit in target type"},
  };
  for (auto [text, message] : failures) {
    auto r = parse_content_length(text);
    EXPECT_EQ(error_of(r).kind(), Kind::ParseInt);
    EXPECT_EQ(error_of(r).text(), message) << text;
  }
}

TEST(Location, OnlyHttpsOrLoopbackHttp) {
  // Accepted locations give no error; the scheme is matched regardless of case.
  for (const char* ok : {"https://example.org/a.zip", "http://127.0.0.1:8000/a.zip", "http://[::1]/a.zip",
                         "http://localhost:1/a.zip", "HTTPS://example.org/"})
    EXPECT_FALSE(check_location(ok)) << ok;
  for (const char* refused : {"http://example.org/a.zip", "ftp://127.0.0.1/a.zip", "file:///etc/passwd", "",
                              "http://127.0.0.2/a.zip"}) {
    FetchStatus r = check_location(refused);
    ASSERT_TRUE(r) << refused;
    EXPECT_EQ(r->kind(), Kind::Setting);
  }
}

TEST(Digest, Sha256AndHexSettings) {
  Sha256 abc = sha256("abc");
  // Upper-case hex parses to the same digest as sha256 of "abc".
  EXPECT_EQ(parse_hex_digest("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"), abc);
  EXPECT_FALSE(check_sha256_digest("abc", abc));
  FetchStatus mismatch = check_sha256_digest("abd", abc);
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->text(), "The SHA256 digest of the downloaded file does not match the expected value");
  // Empty, four digits, a non-hex character and one digit too many are all rejected.
  for (const char* bad : {"", "ba78", "zz7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad0"})
    EXPECT_FALSE(parse_hex_digest(bad)) << bad;
}

TEST(FileNames, PlainNamesOnly) {
  // The empty string and "..." count as plain; only ".", "..", slashes and an embedded NUL are
  // refused here.
  for (const char* ok : {"tr12-30", "QPLIB_0018", "a.b", "...", ""}) EXPECT_TRUE(vossel::dataset::is_plain_file_name(ok));
  for (const std::string& bad : std::vector<std::string>{"..", ".", "a/b", "/etc/passwd", std::string("a\0b", 3)})
    EXPECT_FALSE(vossel::dataset::is_plain_file_name(bad)) << bad;
}

// --- the ZIP reader ---

TEST(NormalComponents, DropsRootCurrentAndParent) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(normal_components("a/b/x.qplib"), (V{"a", "b", "x.qplib"}));
  // ".." is dropped rather than removing the previous component, so "a" survives.
  EXPECT_EQ(normal_components("/../a/./../x"), (V{"a", "x"}));
  EXPECT_EQ(normal_components("../.."), V{});
}

// The whole entry, gathered from the pieces extraction hands over.
Fetched<std::string> read_entry(const ZipArchive& archive, std::string_view data) {
  std::string out;
  // Extraction hands decoded pieces to the callback in order; returning no error lets it continue.
  FetchStatus failed = archive.extract_entry(0, data, [&](std::string_view piece) -> FetchStatus {
    out.append(piece);
    return std::nullopt;
  });
  if (failed) return *failed;
  return out;
}

TEST(ZipArchive, DecodesEveryMethod) {
  std::string text;
  // 3000 short repeating rows give each method real work; the empty contents cover a zero-length
  // stream.
  for (int i = 0; i < 3000; ++i) text += "row " + std::to_string(i % 17) + "\n";
  for (std::uint16_t method : {kStored, kDeflated, kBzip2, kZstd}) {
    for (const std::string& contents : {text, std::string()}) {
      std::string bytes = zip({{"d/f.qplib", contents, method}});
      auto opened = ZipArchive::open(bytes);
      ASSERT_TRUE(std::holds_alternative<ZipArchive>(opened)) << error_of(opened).text();
      const ZipArchive& archive = std::get<ZipArchive>(opened);
      ASSERT_EQ(archive.size(), 1u);
      auto data = archive.open_entry(0);
      ASSERT_TRUE(std::holds_alternative<std::string_view>(data));
      auto read = read_entry(archive, std::get<std::string_view>(data));
      ASSERT_TRUE(std::holds_alternative<std::string>(read)) << method << " " << error_of(read).text();
      EXPECT_EQ(std::get<std::string>(read), contents) << method;
    }
  }
}

TEST(ZipArchive, RefusesDamage) {
  std::string good = zip({{"x.qplib", "hello hello hello", kDeflated}});
  // What fails where: opening the archive, opening the entry (Zip), or
  // reading it (Io).
  struct Case {
    std::string bytes;
    Kind kind;
  };
  std::string cut_data = good;
  // 30 is the local header size and 7 the name length, so byte 38 is the second byte of deflate
  // data.
  cut_data[30 + 7 + 1] ^= 0x55;  // inside the deflate stream
  // Cases run: empty, truncated end, garbage, unknown method, NUL in the name; then a false CRC,
  // stated sizes too small or too large, and a corrupted stream.
  const Case cases[] = {
      {"", Kind::Zip},
      {good.substr(0, good.size() - 5), Kind::Zip},
      {std::string(100, 'x'), Kind::Zip},
      {zip({{"x.qplib", "abc", 14}}), Kind::Zip},
      {zip({{std::string("x\0.qplib", 8), "abc"}}), Kind::Zip},
      {zip({{"x.qplib", "abc", kStored, 1234}}), Kind::Io},
      {zip({{"x.qplib", "abc", kZstd, 1234}}), Kind::Io},
      // More output than stated stops the decoder; less is a wrong size.
      {zip({{"x.qplib", std::string(200000, 'a'), kDeflated, std::nullopt, 100}}), Kind::Io},
      {zip({{"x.qplib", std::string(200000, 'a'), kBzip2, std::nullopt, 300000}}), Kind::Io},
      {zip({{"x.qplib", std::string(200000, 'a'), kStored, std::nullopt, 100}}), Kind::Io},
      {cut_data, Kind::Io},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FetchStatus r = expand_zip_archive(c.bytes, dir.path + "/out", ".qplib");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind(), c.kind) << r->text();
  }
}

TEST(ExpandZipArchive, FlattensFiltersAndLetsTheLastWin) {
  TempDir dir;
  // Both x.mps.gz entries flatten to one name and the later one wins; y.txt fails the filter;
  // Z.MPS.GZ is skipped because the suffix match is case-sensitive; the directory entry is
  // skipped; the ../.. path stays inside the folder.
  std::string bytes = zip({{"a/x.mps.gz", "first", kDeflated},
                           {"b/x.mps.gz", "second", kBzip2},
                           {"a/y.txt", "other"},
                           {"a/Z.MPS.GZ", "upper"},
                           {"dir.mps.gz/", ""},
                           {"../../evil.mps.gz", "contained", kZstd}});
  // The target folder does not exist beforehand, so expansion creates both nested levels.
  EXPECT_FALSE(expand_zip_archive(bytes, dir.path + "/new/folder", ".mps.gz"));
  EXPECT_EQ(dir.files("new/folder"), (std::vector<std::string>{"evil.mps.gz", "x.mps.gz"}));
  EXPECT_EQ(dir.read("new/folder/x.mps.gz"), "second");
  EXPECT_EQ(dir.read("new/folder/evil.mps.gz"), "contained");
}

}  // namespace
