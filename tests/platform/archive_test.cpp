// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace talvoret::platform {
namespace {

namespace fs = std::filesystem;

// Checks ExtractArchive on archives built in memory, some written by libarchive and some assembled
// byte by byte where it can read a format but not write it. The fixture's Unpack saves the bytes
// as a file beside an empty extraction directory, both inside a temporary root, and extracts from
// there. Tests then compare the returned status and entry list with what is really on disk.
// Because the root is the parent of the extraction directory, an entry that climbs one level out
// is still noticed and still cleaned up.
enum class Kind { File, Directory, Symlink, Hardlink, CharDevice };

struct Item {
  std::string path;
  std::string content;  // file data, or the link target
  Kind kind = Kind::File;
  // Applied to directories and links too, so a directory item that sets no mode is stored as 0644.
  int mode = 0644;
};

// An archive written by libarchive itself, in memory.
std::string BuildArchive(const std::vector<Item>& items, int format = ARCHIVE_FORMAT_ZIP,
                         const char* options = nullptr) {
  std::string bytes;
  archive* a = archive_write_new();
  archive_write_set_format(a, format);
  if (options != nullptr) archive_write_set_options(a, options);
  // The callback is plain C and cannot capture, so the output string travels as the client data
  // pointer. It must return the number of bytes it took, or libarchive sees a failed or short
  // write.
  archive_write_open(
      a, &bytes, nullptr,
      [](archive*, void* data, const void* buffer, size_t length) -> la_ssize_t {
        static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const Item& item : items) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, item.path.c_str());
    archive_entry_set_mtime(entry, 700000000, 0);
    switch (item.kind) {
      case Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // Must be set before the header is written: libarchive accepts no more data for an entry
        // than the size declared here.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case Kind::Directory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_copy_symlink(entry, item.content.c_str());
        break;
      case Kind::Hardlink:
        // There is no file type for hard links; the link target set next is what makes the entry
        // one.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_copy_hardlink(entry, item.content.c_str());
        break;
      case Kind::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
    }
    archive_entry_set_perm(entry, item.mode);
    // libarchive's codes are negative and fall with severity, so this lets OK and warnings through
    // and reports real failures. It is EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_GE(archive_write_header(a, entry), ARCHIVE_WARN) << archive_error_string(a);
    // Links have already used their content as the target, so only files send data.
    if (item.kind == Kind::File && !item.content.empty()) {
      archive_write_data(a, item.content.data(), item.content.size());
    }
    archive_entry_free(entry);
  }
  // Closing sends the archive's tail, such as a ZIP's central directory, through the callback, so
  // the bytes are complete only after this.
  archive_write_close(a);
  archive_write_free(a);
  return bytes;
}

// Formats that libarchive reads but cannot write, built by hand in their
// simplest stored form.
void Le16(std::string& s, uint32_t v) {
  // Low byte first, and bits above the sixteenth are dropped: 0x12345 is stored as 0x45 0x23.
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Le32(std::string& s, uint32_t v) {
  // The low half goes first, so 0x2A215C00 is stored as 00 5C 21 2A.
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}
// The checksum LHA keeps for the unpacked data: it works from the lowest bit, starts at zero and
// has no final inversion. The single byte 0x01 gives 0xC0C1, and empty data gives 0.
uint16_t Crc16(const std::string& data) {
  uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}
// The CRC used by ZIP and RAR: it starts with all bits set and is inverted at the end, so empty
// data gives 0.
uint32_t Crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}
// Shared by the three hand-made formats. No test reads file times back.
constexpr uint32_t kDosTime = 0x2A215C00;

// LHA, level-0 header, method -lh0-.
std::string BuildLha(const std::string& name, const std::string& data) {
  // The header is built without its first two bytes, its length and checksum, because both are
  // computed over what follows them.
  std::string header = "-lh0-";
  // Packed size, then original size: they are equal because the data is stored as it is.
  Le32(header, static_cast<uint32_t>(data.size()));
  Le32(header, static_cast<uint32_t>(data.size()));
  Le32(header, kDosTime);
  header += '\x20';  // archive attribute
  header += '\0';    // level 0
  header += static_cast<char>(name.size());
  header += name;
  Le16(header, Crc16(data));
  unsigned sum = 0;
  for (unsigned char b : header) sum += b;
  std::string out;
  // The length has to fit in one byte. The fixed fields take 22 bytes, so a 7-byte name gives 29
  // and a name may have at most 233 bytes.
  out += static_cast<char>(header.size());
  out += static_cast<char>(sum & 0xFF);
  // The final zero stands where the next header's length would be and ends the archive.
  return out + header + data + '\0';
}

// Microsoft cabinet, one uncompressed folder, no checksum.
std::string BuildCab(const std::string& name, const std::string& data) {
  std::string file;
  Le32(file, static_cast<uint32_t>(data.size()));
  // The file starts at offset 0 of the unpacked folder, and the next field says that this is
  // folder 0.
  Le32(file, 0);
  Le16(file, 0);
  Le32(file, kDosTime);
  Le16(file, 0x20);
  file += name + '\0';
  // The 36-byte cabinet header and one 8-byte folder record come before the file entry. With a
  // 7-byte name that entry takes 24 bytes, which puts the data block at 68. Adding a field to
  // either part means changing these numbers.
  const uint32_t filesAt = 36 + 8;
  const uint32_t dataAt = filesAt + static_cast<uint32_t>(file.size());
  std::string block;
  Le32(block, 0);
  // Packed and unpacked size of the block, equal as nothing is compressed. They are 16-bit fields,
  // so larger data would need several blocks.
  Le16(block, static_cast<uint32_t>(data.size()));
  Le16(block, static_cast<uint32_t>(data.size()));
  block += data;
  std::string header = "MSCF";
  for (uint32_t v : {0u, dataAt + static_cast<uint32_t>(block.size()), 0u, filesAt, 0u})
    Le32(header, v);
  header += '\3';
  header += '\1';
  // One folder and one file, then the flags, the set's identifier and the cabinet's place in the
  // set.
  for (uint32_t v : {1u, 1u, 0u, 0x1234u, 0u}) Le16(header, v);
  std::string folder;
  Le32(folder, dataAt);
  // The folder consists of one data block; the zero after it means no compression.
  Le16(folder, 1);
  Le16(folder, 0);
  return header + folder + file + block;
}

std::string RarBlock(uint8_t type, uint16_t flags, const std::string& rest) {
  std::string block;
  block += static_cast<char>(type);
  Le16(block, flags);
  // The size counts the whole header, including the checksum added in front: 2 bytes of checksum,
  // 1 of type, 2 of flags and 2 of size make 7. File data placed after the block is not counted
  // here.
  Le16(block, static_cast<uint32_t>(7 + rest.size()));
  block += rest;
  std::string out;
  // RAR keeps only the low 16 bits of the CRC-32, taken over everything after the checksum field
  // itself.
  Le16(out, Crc32(block) & 0xFFFF);
  return out + block;
}

// RAR 2.x-4.x, one stored file written by DOS.
std::string BuildRar(const std::string& name, const std::string& data) {
  // The length is given because the signature ends in a zero byte, which a plain C string would
  // lose.
  std::string out("Rar!\x1a\x07\x00", 7);
  out += RarBlock(0x73, 0, std::string(6, '\0'));
  std::string file;
  Le32(file, static_cast<uint32_t>(data.size()));
  Le32(file, static_cast<uint32_t>(data.size()));
  file += '\0';  // MS-DOS
  Le32(file, Crc32(data));
  Le32(file, kDosTime);
  file += '\x14';  // version 2.0
  file += '\x30';  // stored
  Le16(file, static_cast<uint32_t>(name.size()));
  Le32(file, 0x20);
  file += name;
  // Flag 0x8000 tells the reader that data follows the header, as many bytes as the header's first
  // field says. The data therefore stays outside the block and its checksum.
  out += RarBlock(0x74, 0x8000, file) + data;
  return out + RarBlock(0x7B, 0x4000, "");
}

// Something that looks like a DOS program in front of the archive.
std::string Stub(size_t size) {
  // The size must be at least 2 for the two letters written next.
  std::string stub(size, '\0');
  stub[0] = 'M';
  stub[1] = 'Z';
  // Each filler byte is the one before plus 7, modulo 128, so a pair such as "PK" (0x50, 0x4B)
  // cannot turn up and be mistaken for the start of an archive.
  for (size_t i = 2; i < size; ++i) stub[i] = static_cast<char>((i * 7) & 0x7F);
  return stub;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that is missing or cannot be opened reads as an empty string, so comparing with
  // non-empty text also proves that the file exists.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  // Truncating lets a test call Unpack several times, and the stream closes on return, so the
  // bytes are on disk before extraction starts.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every path below `root`, relative, for "nothing was written" checks.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    paths.push_back(fs::relative(it->path(), root).string());
  }
  // Directory iteration has no fixed order, and callers compare the whole list.
  std::sort(paths.begin(), paths.end());
  return paths;
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array, and the path is known
    // only after the call.
    char pattern[] = "/tmp/talvoret-archive-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    out_ = root_ / "out";
    fs::create_directory(out_);
  }
  void TearDown() override {
    // The error_code form reports trouble here instead of throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Writes the archive beside the extraction directory and unpacks it.
  ExtractResult Unpack(const std::string& bytes, const ExtractLimits& limits = {}) {
    // The name is the same whatever the format, so the extension says nothing about the contents.
    const fs::path file = root_ / "RECEIVED.EXE";
    WriteFile(file, bytes);
    return ExtractArchive(file.string(), out_.string(), limits);
  }

  fs::path root_;
  fs::path out_;
};

struct StubCase {
  const char* label;
  int format;
  size_t stub;
};

class SelfExtractingTest : public ArchiveTest, public ::testing::WithParamInterface<StubCase> {};

TEST_P(SelfExtractingTest, FindsTheArchiveBehindTheStub) {
  const StubCase& c = GetParam();
  const std::string archive = BuildArchive(
      {{"GAME.EXE", "game program"}, {"DATA/LEVEL1.DAT", std::string(5000, 'x')}}, c.format);
  // Size 0 means no stub and must not reach Stub, which writes its first two bytes whatever the
  // size.
  const ExtractResult result = Unpack((c.stub ? Stub(c.stub) : std::string()) + archive);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(ReadFile(out_ / "GAME.EXE"), "game program");
  EXPECT_EQ(ReadFile(out_ / "DATA/LEVEL1.DAT"), std::string(5000, 'x'));
  // Entries are listed in archive order. DATA is created on disk but not listed, as the archive
  // has no entry of its own for it.
  EXPECT_EQ(result.entries, (std::vector<std::string>{"GAME.EXE", "DATA/LEVEL1.DAT"}));
}

// The ZIP stubs lie on both sides of 64 KiB (65,536 bytes): 600 bytes, then 102,400 and 409,600.
INSTANTIATE_TEST_SUITE_P(
    Formats, SelfExtractingTest,
    ::testing::Values(StubCase{"PlainZip", ARCHIVE_FORMAT_ZIP, 0},
                      StubCase{"ZipSmallStub", ARCHIVE_FORMAT_ZIP, 600},
                      StubCase{"ZipStubBeyond64K", ARCHIVE_FORMAT_ZIP, 100 * 1024},
                      StubCase{"ZipStubOf400K", ARCHIVE_FORMAT_ZIP, 400 * 1024},
                      StubCase{"Plain7z", ARCHIVE_FORMAT_7ZIP, 0},
                      // 7-Zip's own stubs are that large; the reader looks there.
                      StubCase{"SevenZipStub", ARCHIVE_FORMAT_7ZIP, 0x30000},
                      StubCase{"PlainTar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, 0}),
    [](const auto& info) { return std::string(info.param.label); });

struct RefusedCase {
  const char* label;
  std::vector<Item> items;
  int format;
};

class RefusedArchiveTest : public ArchiveTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedArchiveTest, WritesNothingAnywhere) {
  const RefusedCase& c = GetParam();
  // A harmless entry first: it must not be written either.
  std::vector<Item> items = {{"FIRST.TXT", "first"}};
  items.insert(items.end(), c.items.begin(), c.items.end());
  const ExtractResult result = Unpack(BuildArchive(items, c.format));
  EXPECT_EQ(result.status, ExtractStatus::Refused) << result.error;
  EXPECT_FALSE(result.error.empty());
  // Only the archive and the empty extraction directory may exist. Both "../evil.txt" and
  // "SUB/../../evil.txt" would have landed beside them and shown up in this list.
  EXPECT_EQ(Tree(root_), (std::vector<std::string>{"RECEIVED.EXE", "out"}));
  // An absolute path leads outside the temporary root, where the list above would not see it.
  EXPECT_FALSE(fs::exists("/tmp/talvoret-evil.txt"));
}

// RelativeSymlink points at a harmless entry of the same archive and must still be refused, so the
// target makes no difference. In SymlinkThenWrite, LINK leads to the parent directory, and
// following it would put the second entry outside.
INSTANTIATE_TEST_SUITE_P(
    Entries, RefusedArchiveTest,
    ::testing::Values(
        RefusedCase{"DotDot", {{"../evil.txt", "evil"}}, ARCHIVE_FORMAT_ZIP},
        RefusedCase{"DotDotInside", {{"SUB/../../evil.txt", "evil"}}, ARCHIVE_FORMAT_ZIP},
        RefusedCase{"DosDotDot", {{"..\\evil.txt", "evil"}}, ARCHIVE_FORMAT_ZIP},
        RefusedCase{"Absolute", {{"/tmp/talvoret-evil.txt", "evil"}}, ARCHIVE_FORMAT_ZIP},
        RefusedCase{
            "AbsoluteTar", {{"/tmp/talvoret-evil.txt", "evil"}}, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED},
        RefusedCase{"Symlink", {{"LINK", "/tmp", Kind::Symlink}}, ARCHIVE_FORMAT_ZIP},
        RefusedCase{"RelativeSymlink", {{"LINK", "FIRST.TXT", Kind::Symlink}}, ARCHIVE_FORMAT_ZIP},
        RefusedCase{"SymlinkThenWrite",
                    {{"LINK", "..", Kind::Symlink}, {"LINK/evil.txt", "evil"}},
                    ARCHIVE_FORMAT_TAR_PAX_RESTRICTED},
        RefusedCase{"Hardlink",
                    {{"HARD", "/etc/passwd", Kind::Hardlink}},
                    ARCHIVE_FORMAT_TAR_PAX_RESTRICTED},
        RefusedCase{"Device", {{"NULL", "", Kind::CharDevice}}, ARCHIVE_FORMAT_TAR_PAX_RESTRICTED}),
    [](const auto& info) { return std::string(info.param.label); });

struct DosCase {
  const char* label;
  std::string (*build)(const std::string&, const std::string&);
  size_t stub;
};

class DosFormatTest : public ArchiveTest, public ::testing::WithParamInterface<DosCase> {};

TEST_P(DosFormatTest, UnpacksWithCodePage437Names) {
  const DosCase& c = GetParam();
  // Byte 0x82 is é in code page 437. The entry list and the file name must hold it as UTF-8, C3
  // A9.
  const std::string archive = c.build("\x82T\x82.TXT", "hello world");
  const ExtractResult result = Unpack((c.stub ? Stub(c.stub) : std::string()) + archive);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.entries, (std::vector<std::string>{"\xC3\xA9T\xC3\xA9.TXT"}));
  EXPECT_EQ(ReadFile(out_ / "\xC3\xA9T\xC3\xA9.TXT"), "hello world");
}

// The RAR stubs are 65,536 and 131,072 bytes, both multiples of 16, so the signature falls on a
// step the reader visits. A size off those steps would fail.
INSTANTIATE_TEST_SUITE_P(
    Formats, DosFormatTest,
    ::testing::Values(DosCase{"Lha", BuildLha, 0}, DosCase{"LhaSelfExtracting", BuildLha, 2000},
                      DosCase{"LhaStubBeyond64K", BuildLha, 100 * 1024},
                      DosCase{"Cab", BuildCab, 0}, DosCase{"CabSelfExtracting", BuildCab, 30000},
                      DosCase{"CabStubBeyond64K", BuildCab, 100 * 1024},
                      DosCase{"Rar", BuildRar, 0},
                      // The reader looks for RAR from 64 KiB on, on 16-byte steps.
                      DosCase{"RarSelfExtracting", BuildRar, 0x10000},
                      DosCase{"RarStubOf128K", BuildRar, 0x20000}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ArchiveTest, DosSeparatorsCannotClimbOut) {
  for (auto* build : {BuildLha, BuildCab, BuildRar}) {
    const ExtractResult result = Unpack(build("..\\EVIL.TXT", "evil"));
    EXPECT_EQ(result.status, ExtractStatus::Refused) << result.error;
  }
  EXPECT_TRUE(fs::is_empty(out_));
  EXPECT_FALSE(fs::exists(root_ / "EVIL.TXT"));
}

TEST_F(ArchiveTest, NonArchivesAreRecognisedAsSuch) {
  // A program with nothing behind it, an empty file, and a ZIP signature with no valid structure
  // after it.
  for (const std::string& bytes : {Stub(3000), std::string(), std::string("PK\3\4 broken")}) {
    const ExtractResult result = Unpack(bytes);
    EXPECT_EQ(result.status, ExtractStatus::NotAnArchive) << result.error;
    EXPECT_TRUE(fs::is_empty(out_));
  }
  // A missing file counts as not an archive, while a missing extraction directory gives Failed
  // (UnpacksIntoANamedDirectoryWithoutEnteringIt).
  EXPECT_EQ(ExtractArchive((root_ / "MISSING.EXE").string(), out_.string()).status,
            ExtractStatus::NotAnArchive);
}

TEST_F(ArchiveTest, DosNamesAreCodePage437) {
  // Written as CP437 bytes without the Unicode flag, as DOS archivers did.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  ASSERT_NE(utf8, locale_t{});
  // libarchive converts the name from the current locale's character set, so the UTF-8 literal
  // needs a UTF-8 locale while the archive is written. uselocale affects this thread only.
  locale_t previous = uselocale(utf8);
  const std::string archive = BuildArchive({{"\xC3\xA9T\xC3\xA9.TXT", "summer"}},
                                           ARCHIVE_FORMAT_ZIP, "zip:hdrcharset=CP437");
  // The old locale goes back before the new one is freed, as a locale still in use must not be
  // freed.
  uselocale(previous);
  freelocale(utf8);
  // Makes sure the name really is stored in CP437; a UTF-8 name would let the checks below pass
  // without testing the conversion.
  ASSERT_NE(archive.find("\x82T\x82.TXT"), std::string::npos);
  const ExtractResult result = Unpack(archive);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.entries, (std::vector<std::string>{"\xC3\xA9T\xC3\xA9.TXT"}));  // "éTé.TXT"
  EXPECT_EQ(ReadFile(out_ / "\xC3\xA9T\xC3\xA9.TXT"), "summer");
}

TEST_F(ArchiveTest, DosSeparatorsAndDotsAreCleaned) {
  const ExtractResult result =
      Unpack(BuildArchive({{"SUB\\FILE.TXT", "a"}, {"./DOT.TXT", "b"}, {"X//Y.TXT", "c"}}));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(ReadFile(out_ / "SUB/FILE.TXT"), "a");
  EXPECT_EQ(ReadFile(out_ / "DOT.TXT"), "b");
  EXPECT_EQ(ReadFile(out_ / "X/Y.TXT"), "c");
}

TEST_F(ArchiveTest, ModesAreTamed) {
  // SHUT comes before the file inside it, so its mode of 0000 must not stop the later entry from
  // being written. For an ordinary user the reads below would return empty text if the stored
  // modes were kept.
  const ExtractResult result = Unpack(BuildArchive({{"SETUID", "x", Kind::File, 04755},
                                                    {"LOCKED", "y", Kind::File, 0000},
                                                    {"SHUT", "", Kind::Directory, 0000},
                                                    {"SHUT/INNER", "z"}}));
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(fs::status(out_ / "SETUID").permissions() & fs::perms::set_uid, fs::perms::none);
  EXPECT_EQ(ReadFile(out_ / "LOCKED"), "y");
  EXPECT_EQ(ReadFile(out_ / "SHUT/INNER"), "z");
}

TEST_F(ArchiveTest, ExistingLinksInTheDirectoryAreNotFollowed) {
  const fs::path outside = root_ / "outside.txt";
  WriteFile(outside, "keep");
  fs::create_symlink(outside, out_ / "README.TXT");
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", out_ / "SUB");

  const ExtractResult file = Unpack(BuildArchive({{"README.TXT", "new"}}));
  ASSERT_TRUE(file.ok()) << file.error;
  // Writing through the link would have changed this file; the link itself must be replaced by a
  // regular file.
  EXPECT_EQ(ReadFile(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(out_ / "README.TXT"));
  EXPECT_EQ(ReadFile(out_ / "README.TXT"), "new");

  // The link is either refused or replaced by a real directory; nothing
  // reaches the directory it pointed to.
  const ExtractResult through = Unpack(BuildArchive({{"SUB/EVIL.TXT", "evil"}}));
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  if (through.ok()) {
    EXPECT_FALSE(fs::is_symlink(out_ / "SUB"));
    EXPECT_EQ(ReadFile(out_ / "SUB/EVIL.TXT"), "evil");
  }
}

TEST_F(ArchiveTest, LimitsStopAnArchiveThatGrowsTooLarge) {
  ExtractLimits limits;
  // The file unpacks to 5000 bytes, five times the limit.
  limits.maxTotalBytes = 1000;
  EXPECT_EQ(Unpack(BuildArchive({{"BIG.DAT", std::string(5000, 'b')}}), limits).status,
            ExtractStatus::Failed);
  EXPECT_TRUE(fs::is_empty(out_));
  // The same from another format; nothing is left behind.
  const std::string sevenZip =
      BuildArchive({{"BIG.DAT", std::string(5000, 'b')}}, ARCHIVE_FORMAT_7ZIP);
  EXPECT_EQ(Unpack(sevenZip, limits).status, ExtractStatus::Failed);
  EXPECT_FALSE(fs::exists(out_ / "BIG.DAT"));
  // Back to the defaults, so that only the entry count can stop the next archive. A and B are
  // within the limit of 2, yet they must not remain once C exceeds it.
  limits = {};
  limits.maxEntries = 2;
  EXPECT_EQ(Unpack(BuildArchive({{"A", "a"}, {"B", "b"}, {"C", "c"}}), limits).status,
            ExtractStatus::Failed);
  EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(ArchiveTest, ACorruptedArchiveFails) {
  // The content has to be hard to compress: a run of one letter would shrink to a few bytes, and
  // the damage at 5000 would miss the data. The top byte of the generator's state is used because
  // its low bits repeat quickly. The first state is 0x41C67EA6, giving 0x41.
  std::string content(20000, '\0');
  uint32_t state = 1;
  for (char& c : content) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  std::string archive = BuildArchive({{"GAME.EXE", content}});
  // Damage the data in the middle; the central directory stays intact, so
  // the damage shows only while unpacking.
  for (size_t i = 5000; i < 5100; ++i) archive[i] = static_cast<char>(archive[i] ^ 0x5A);
  const ExtractResult result = Unpack(archive);
  EXPECT_EQ(result.status, ExtractStatus::Failed) << result.error;
  // The file was already being unpacked when the damage showed, so no partial copy may stay
  // behind.
  EXPECT_FALSE(fs::exists(out_ / "GAME.EXE"));
}

// The extraction directory is named, never entered: a directory reached
// through a link of the user's works, and nothing lands in the working one.
TEST_F(ArchiveTest, UnpacksIntoANamedDirectoryWithoutEnteringIt) {
  fs::create_directory_symlink(out_, root_ / "linked");
  // Compared after extraction: code that changed into the target directory, even for a moment too
  // long, would leave a different path here.
  const fs::path working = fs::current_path();
  const fs::path file = root_ / "RECEIVED.EXE";
  WriteFile(file, BuildArchive({{"GAME.EXE", "game"}, {"SUB/LEVEL.DAT", "level"}}));
  const ExtractResult result = ExtractArchive(file.string(), (root_ / "linked").string());
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(ReadFile(out_ / "GAME.EXE"), "game");
  EXPECT_EQ(ReadFile(out_ / "SUB/LEVEL.DAT"), "level");
  EXPECT_EQ(fs::current_path(), working);
  EXPECT_FALSE(fs::exists(working / "GAME.EXE"));
  EXPECT_FALSE(fs::exists(working / "SUB/LEVEL.DAT"));
  EXPECT_EQ(ExtractArchive(file.string(), (root_ / "missing").string()).status,
            ExtractStatus::Failed);
}

}  // namespace
}  // namespace talvoret::platform
