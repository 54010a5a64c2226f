// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged files of every kind load without a crash and never give a field
// longer than the record holds.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "config/modem_list.h"
#include "config/service_directory.h"
#include "config_fixture.h"
#include "support/fake_ui.h"

namespace talvoret::config {
namespace {

using testing::FakeUi;
using testing::TempDir;
using testing::WriteText;

// Damages a valid list file at random, loads it and walks the records, for modems and then for
// services. Each of the 1500 rounds starts again from the valid text, with a new list object, so
// damage does not pile up from one round to the next. A round passes when the list reports itself
// loaded and the checked fields keep within kRecordFieldLength.
std::string Mutate(std::string text, std::mt19937& random) {
  static const char kBytes[] = {'\n', '\r', '-',  ',',    ' ',    '0',
                                '9',  'A',  '\0', '\xC3', '\xA9', '$'};
  int edits = 1 + static_cast<int>(random() % 8);
  // One to eight edits; a cut at position 0 leaves nothing to index, so the loop stops there.
  for (int i = 0; i < edits && !text.empty(); ++i) {
    size_t at = random() % text.size();
    switch (random() % 4) {
      case 0:
        text[at] = kBytes[random() % sizeof kBytes];
        break;
      case 1:
        // An erase near the end removes only what is left: five bytes asked at the last one take
        // one.
        text.erase(at, 1 + random() % 5);
        break;
      case 2:
        // Up to 60 copies of one byte, which can stretch a field or, with '\n', add a run of empty
        // lines.
        text.insert(at, std::string(1 + random() % 60, kBytes[random() % sizeof kBytes]));
        break;
      default:
        text = text.substr(0, at);
        break;
    }
  }
  return text;
}

TEST(ListRobustnessTest, DamagedModemFiles) {
  TempDir dir;
  const std::string valid =
      "Modem "
      "X\r\n0,0,0,1,1\r\nATZ^M\r\nAT&FX2S7=60^M\r\n19200\r\n--\r\nV23\r\n1,0,1,1,0\r\n-\r\n--\r\n"
      "Bare\r\n0,0,0,0,0\r\n--\r\n";
  // The fixed seed makes a failing round come back on the next run; one generator serves all the
  // rounds, so each gets different damage.
  std::mt19937 random(7);
  for (int round = 0; round < 1500; ++round) {
    WriteText(dir / "TALVORET.MOD", Mutate(valid, random));
    FakeUi ui;
    ModemList list(ui, dir.path());
    list.LoadModemList();
    ASSERT_TRUE(list.loaded());
    for (ModemRecord* r = list.FirstModem(); r != nullptr; r = list.NextModem()) {
      ASSERT_LE(r->name.size(), kRecordFieldLength);
      ASSERT_LE(r->initMinitel.size(), kRecordFieldLength);
      ASSERT_LE(r->initDirect.size(), kRecordFieldLength);
    }
  }
}

TEST(ListRobustnessTest, DamagedServiceFiles) {
  TempDir dir;
  TempDir home;
  platform::SecretStore secrets(home / "key");
  std::string stored;
  std::string error;
  // The first service carries a password in its protected form and the second a plain one, so both
  // kinds get damaged.
  ASSERT_TRUE(secrets.Protect("pw", &stored, &error));
  const std::string valid = "A\r\n0\r\n3615\r\nMIRVO\r\nTLC\r\njean\r\n" + stored +
                            "\r\nMIRVO\r\n--\r\nB\r\n2\r\n-\r\n-\r\n-\r\n-\r\nclear\r\n-\r\n--\r\n";
  std::mt19937 random(11);
  for (int round = 0; round < 1500; ++round) {
    WriteText(dir / "TALVORET.SRV", Mutate(valid, random));
    FakeUi ui;
    ServiceDirectory directory(ui, secrets, dir.path());
    directory.LoadServiceDirectory();
    ASSERT_TRUE(directory.loaded());
    for (ServiceRecord* r = directory.FirstService(); r != nullptr; r = directory.NextService()) {
      // Views let the password, which is read through view(), go through the same check as the
      // other fields.
      for (std::string_view field :
           {std::string_view(r->name), std::string_view(r->number),
            std::string_view(r->serviceCode), std::string_view(r->keyword),
            std::string_view(r->account), r->password.view(), std::string_view(r->bankName)}) {
        ASSERT_LE(field.size(), kRecordFieldLength);
      }
    }
  }
}

}  // namespace
}  // namespace talvoret::config
