// SPDX-License-Identifier: GPL-3.0-or-later
// `talvoret-cli ls` from a bank file alone, without a call: the text of
// every kind of line, byte for byte (padding, sizes of 32 bits, unknown and
// negative dates, names in the service's code page, names a terminal would
// act on, a description on the way).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace talvoret::e2e {
namespace {

using Bytes = std::string;

void Le16(Bytes& out, int16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}
void Le32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Field(Bytes& out, std::string_view text, size_t width) {
  for (size_t i = 0; i < width; ++i) out += i < text.size() ? text[i] : '\0';
}
void Record(Bytes& out, uint32_t id, std::string_view name, std::string_view ext, uint8_t kind,
            uint32_t size, int32_t date) {
  Le32(out, id);
  Field(out, name, 8);
  Field(out, ext, 3);
  out += static_cast<char>(kind);
  Le32(out, size);
  Le32(out, static_cast<uint32_t>(date));
}
void Block(Bytes& out, uint32_t folder, int16_t count) {
  Le32(out, folder);
  Le16(out, count);
  Le32(out, 1000);
}

constexpr uint8_t kFolder = 0x01 | 0x40;
constexpr uint8_t kFile = 0x02;
constexpr uint8_t kDescribed = 0x02 | 0x04 | 0x80;

struct Row {
  uint32_t id;
  const char* name;
  const char* ext;
  uint8_t kind;
  uint32_t size;
  int32_t date;
};

// The rows of folder BIG, in the order of the file (newest first).
const std::vector<Row> kRows = {
    {20, "SUB", "", kFolder, 3, 0},
    {19, "A", "TXT", kFile, 0, 0},
    {18, "ABCDEFGH", "ZIP", kFile, 4294967295u, 1600000000},
    {17, "CAF\x90", "TXT", kFile, 1234, 1600000030},
    {16, "\x1b[2J", "X", kFile, 5, 1600000059},
    {15, "lower", "doc", kDescribed, 99999, 1600000060},
    {14, "DEL\x7f", "", kFile, 7, -1},
    {13, "Z", "", kFile, 1000000000, 2147483647},
    {12, "\x85TE", "BAT", kFile, 12, 86400},
    {11, "N0", "", kFile, 10, 1600000000},
    {10, "N1", "", kFile, 100, 1600000001},
};

// Each line as "%c %-12s %10s  %-16s  #%u\n" writes it (widths in bytes),
// in UTC, folders first and then by the names' bytes in the code page.
constexpr std::string_view kListing =
    "d SUB                   -                    #20\n"
    "- \\x1B[2J.X             5  2020-09-13 12:27  #16\n"
    "- A.TXT                 0  --/--/--          #19\n"
    "- ABCDEFGH.ZIP 4294967295  2020-09-13 12:26  #18\n"
    "- CAF\xC3\x89.TXT          1234  2020-09-13 12:27  #17\n"
    "- DEL\\x7F               7  1969-12-31 23:59  #14\n"
    "- LOWER.DOC         99999  2020-09-13 12:27  #15\n"
    "- N0                   10  2020-09-13 12:26  #11\n"
    "- N1                  100  2020-09-13 12:26  #10\n"
    "- Z            1000000000  2038-01-19 03:14  #13\n"
    "- \xC3\xA0TE.BAT             12  1970-01-02 00:00  #12\n";

class OfflineListing : public EndToEnd {
 protected:
  void WriteBank() {
    Bytes file;
    Field(file, "TLV!", 4);
    Le16(file, 512);
    Field(file, "LISTE", 12);
    Le32(file, 7);
    Record(file, 0, "TALVORET", "BNK", 0x01, 1, 0);
    Block(file, 0, 1);
    Record(file, 1, "BIG", "", kFolder, static_cast<uint32_t>(kRows.size()), 0);
    Block(file, 1, static_cast<int16_t>(kRows.size()));
    for (const Row& row : kRows) Record(file, row.id, row.name, row.ext, row.kind, row.size, row.date);
    Le32(file, 15);
    Le16(file, -5);
    Le32(file, 1000);
    file += "Texte";
    fs::create_directories(data_ + "/BANQUES");
    WriteFile(data_ + "/BANQUES/TALVORET.BNK", file);
  }

  CliResult List(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {build_ + "/talvoret-cli", "-C", data_, "--ini",
                                     work_ + "/talvoret.ini"};
    argv.insert(argv.end(), args.begin(), args.end());
    Process cli;
    CliResult result;
    if (!cli.Start(argv,
                   {{"XDG_DATA_HOME", work_ + "/xdg-data"},
                    {"XDG_CONFIG_HOME", work_ + "/xdg-config"},
                    {"TZ", "UTC"}},
                   work_ + "/empty", work_ + "/cli.out", work_ + "/cli.err")) {
      return result;
    }
    result.status = cli.Wait(60);
    result.out = ReadFile(work_ + "/cli.out");
    result.err = ReadFile(work_ + "/cli.err");
    return result;
  }
};

TEST_F(OfflineListing, EveryKindOfLineIsWrittenAsBefore) {
  WriteClientFiles("p");
  WriteBank();
  const CliResult listed = List({"-q", "ls", "BIG"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, kListing);
  EXPECT_EQ(listed.err, "");
}

}  // namespace
}  // namespace talvoret::e2e
