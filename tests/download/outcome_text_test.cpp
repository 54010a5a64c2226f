// SPDX-License-Identifier: GPL-3.0-or-later
// What the download list shows of each file once a list was received.

#include "download/outcome_text.h"

#include <gtest/gtest.h>

#include "support/fake_ui.h"

namespace talvoret::download {
namespace {

// Turns hand-made file outcomes into the French text of the download list and checks it in two
// steps. The first test passes each outcome straight to OutcomeText. The second fills a list
// through a fake UI and lets RecordOutcomes spread the outcomes over its rows, which it pairs by
// file id and not by position. A failure left empty stands for no known reason.
FileOutcome Outcome(uint32_t id, FileResult result, bool verified = false,
                    std::string failure = {}) {
  FileOutcome outcome;
  outcome.row.id = id;
  outcome.result = result;
  outcome.verified = verified;
  outcome.failure = std::move(failure);
  return outcome;
}

struct TextCase {
  FileOutcome outcome;
  const char* text;
};

TEST(OutcomeText, SaysWhatBecameOfTheFileAndWhyItFailed) {
  // The failure text decides part of the wording. Failed with a reason reads "échec: " and the
  // reason, but Failed without one reads "non reçu", the same as NotTried. Refused keeps its word
  // either way and only gains the reason.
  const TextCase cases[] = {
      {Outcome(1, FileResult::Received, true), "reçu, vérifié"},
      {Outcome(1, FileResult::Received, false), "reçu, non vérifié"},
      {Outcome(1, FileResult::AlreadyComplete), "déjà complet, non vérifié"},
      {Outcome(1, FileResult::Failed, false, "le nouvel appel a échoué"),
       "échec: le nouvel appel a échoué"},
      // Left untried by a list stopped before it.
      {Outcome(1, FileResult::Failed), "non reçu"},
      {Outcome(1, FileResult::NotWritten, false, "le fichier reçu n'a pas pu être écrit"),
       "échec: le fichier reçu n'a pas pu être écrit"},
      {Outcome(1, FileResult::LargerKept), "laissé tel quel, plus grand que celui du service"},
      {Outcome(1, FileResult::Refused), "refusé"},
      {Outcome(1, FileResult::Refused, false, "impossible de créer le répertoire"),
       "refusé: impossible de créer le répertoire"},
      {Outcome(1, FileResult::NotTried), "non reçu"},
  };
  for (const TextCase& c : cases) {
    // The case has no label, so the result's number is printed to tell which one failed.
    EXPECT_EQ(OutcomeText(c.outcome), c.text) << static_cast<int>(c.outcome.result);
  }
}

TEST(OutcomeText, EveryRowOfTheListTakesItsFilesOutcome) {
  talvoret::testing::FakeUi ui;
  bank::DownloadList list;
  list.Add(ui, 1, "ONE.TXT", 4);
  list.Add(ui, 2, "TWO.TXT", 4);
  list.Add(ui, 1, "ONE.TXT", 4);  // received once, shown on both rows
  list.Add(ui, 3, "GONE.TXT", 4);
  list.rows()[3].outcome = "reçu, vérifié";  // an earlier run's, for a file asked no more
  // Two outcomes serve four rows: id 1 fills rows 0 and 2, id 2 fills row 1, and id 3 has none, so
  // the older text of row 3 must be emptied.
  RecordOutcomes(list, {Outcome(1, FileResult::Received, true),
                        Outcome(2, FileResult::Failed, false, "le nouvel appel a échoué")});
  EXPECT_EQ(list.rows()[0].outcome, "reçu, vérifié");
  EXPECT_TRUE(list.rows()[0].verified);
  EXPECT_EQ(list.rows()[1].outcome, "échec: le nouvel appel a échoué");
  // The row keeps the bare reason beside the display text, which carries the "échec: " prefix.
  EXPECT_EQ(list.rows()[1].failure, "le nouvel appel a échoué");
  EXPECT_EQ(list.rows()[2].outcome, "reçu, vérifié");
  EXPECT_EQ(list.rows()[3].outcome, "");
}

}  // namespace
}  // namespace talvoret::download
