// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>

#include "download/download_fakes.h"
#include "protocol/packed_int.h"

namespace talvoret::download {
namespace {

using platform::Answer;
using platform::Icon;
using testing::DownloadWorld;
using testing::FakeServer;
using testing::FileRow;
using testing::ReadAll;
using testing::WriteBytes;

// Also used to pick the resume question out from the other messages.
const char kResumeCaption[] = "Reprise de téléchargement";

// Each test gets its own world, hence an empty reception directory and empty request, message and
// call records.
class DownloadJobsTest : public ::testing::Test {
 protected:
  DownloadWorld w;
};

// 70000 bytes are on disk and 70004 announced, so the four bytes of the default "data" transfer
// complete the file. The size is above 65535, so an offset cut to 16 bits would show up in the
// request.
TEST_F(DownloadJobsTest, ResumingAPartialFileAsksAndRequestsFromItsSize) {
  WriteBytes(w.PathOf("DOOM.ZIP"), 70000);
  w.ui.answers.push_back(Answer::Yes);
  DownloadJobs jobs = w.Jobs();

  EXPECT_EQ(jobs.DownloadSelected(FileRow(42, "DOOM", "ZIP", 70004)), 0);

  ASSERT_FALSE(w.ui.messages.empty());
  const platform::Message& question = w.ui.messages.front();
  EXPECT_EQ(question.text, "Le fichier " + w.PathOf("DOOM.ZIP") +
                               " existe déjà sur le disque (70000 octets). Reprendre le "
                               "téléchargement?");
  EXPECT_EQ(question.caption, kResumeCaption);
  EXPECT_EQ(question.icon, Icon::Question);
  EXPECT_EQ(question.buttons, platform::Buttons::YesNoCancel);

  ASSERT_EQ(w.server.requests.size(), 1u);
  EXPECT_EQ(w.server.requests[0].operation, protocol::RequestFolderOrFile);
  EXPECT_EQ(w.server.requests[0].subCode, 0);
  // The argument carries the entry's id, then the offset to start from: the partial file's size on
  // resume, 0 for a fresh start.
  EXPECT_EQ(w.server.requests[0].argument, protocol::BuildRequestArgument({42, 70000}));
  EXPECT_EQ(w.transfer.ResumeBase, 70000);
  EXPECT_EQ(w.server.transfers, std::vector<std::string>{"DOOM.ZIP"});
  EXPECT_EQ(w.server.kinds, std::vector<int>{protocol::StreamFile});
  // Appended to the partial copy.
  EXPECT_EQ(ReadAll(w.PathOf("DOOM.ZIP")), std::string(70000, 'p') + "data");
}

// Twenty frames of 2000 bytes make 40000. The fifteenth fills the 30000-byte buffer and causes the
// one flush seen on disk, while the other 10000 bytes wait in memory until the close.
TEST_F(DownloadJobsTest, TheReceivedFileStaysOpenFromFlushToFlushAndHoldsWhatWasFlushed) {
  bool openAfterFlush = false;
  std::uintmax_t onDiskAfterFlush = 0;
  // The checks have to run inside the step: once the job returns, the file is closed and the state
  // between two flushes is gone.
  w.server.steps.push_back([&](FakeServer& server) {
    // Frames of 2000 bytes: the buffer is flushed once its 30000 are full.
    const std::string frame(2000, 'd');
    for (int i = 0; i < 20; ++i)
      w.files.WriteOutput(reinterpret_cast<const uint8_t*>(frame.data()), 2000);
    openAfterFlush = w.files.OutputHandleOpen();
    onDiskAfterFlush = std::filesystem::file_size(w.PathOf("DOOM.ZIP"));
    // Sending nothing still closes the output, which writes the 10000 bytes left in the buffer.
    return server.Send("");
  });
  DownloadJobs jobs = w.Jobs();
  EXPECT_EQ(jobs.DownloadSelected(FileRow(42, "DOOM", "ZIP", 40000)), 0);
  EXPECT_TRUE(openAfterFlush);
  EXPECT_EQ(onDiskAfterFlush, 30000u);
  EXPECT_EQ(ReadAll(w.PathOf("DOOM.ZIP")), std::string(40000, 'd'));
  EXPECT_FALSE(w.files.OutputHandleOpen());
}

// The 500 old bytes must be gone, not merely overwritten at the start: the file then holds the
// four received bytes alone and the request asks for offset 0.
TEST_F(DownloadJobsTest, AnsweringNoDeletesThePartialFileAndStartsAgain) {
  WriteBytes(w.PathOf("A.TXT"), 500);
  w.ui.answers.push_back(Answer::No);
  DownloadJobs jobs = w.Jobs();
  EXPECT_EQ(jobs.DownloadSelected(FileRow(7, "A", "TXT", 4)), 0);
  ASSERT_EQ(w.server.requests.size(), 1u);
  EXPECT_EQ(w.server.requests[0].argument, protocol::BuildRequestArgument({7, 0}));
  EXPECT_EQ(ReadAll(w.PathOf("A.TXT")), "data");
}

// The 500-byte file must survive, and the skip comes before the connection, so there is neither a
// call nor an end-of-job beep.
TEST_F(DownloadJobsTest, CancelAtTheQuestionDoesNothingMore) {
  WriteBytes(w.PathOf("A.TXT"), 500);
  w.ui.answers.push_back(Answer::Cancel);
  DownloadJobs jobs = w.Jobs();
  EXPECT_EQ(jobs.DownloadSelected(FileRow(7, "A", "TXT", 4)), kJobSkipped);
  EXPECT_EQ(w.session.connects, 0);
  EXPECT_TRUE(w.server.requests.empty());
  EXPECT_TRUE(w.ui.beeps.empty());
  EXPECT_EQ(ReadAll(w.PathOf("A.TXT")).size(), 500u);
}

struct SpaceCase {
  const char* what;
  int32_t existing;  // bytes already on disk, resumed
  uint32_t size;
  int64_t free;
  bool accepted;
};

// Calls PrepareResume directly, without a transfer. It returns the offset to start from, or
// kResumeDiskFull when the remaining bytes exceed the free space.
class FreeSpaceTest : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(FreeSpaceTest, ComparesWhatIsStillToComeWithTheFreeSpace) {
  const SpaceCase& c = GetParam();
  DownloadWorld w;
  w.freeSpace = c.free;
  // With nothing on disk no question is expected, so no answer is queued; a resumed case needs a
  // Yes to get as far as the space check.
  if (c.existing > 0) {
    WriteBytes(w.PathOf("BIG.ZIP"), static_cast<size_t>(c.existing));
    w.ui.answers.push_back(Answer::Yes);
  }
  DownloadJobs jobs = w.Jobs();
  const int32_t offset = jobs.PrepareResume(w.PathOf("BIG.ZIP"), c.size);
  if (c.accepted) {
    EXPECT_EQ(offset, c.existing);
    // A resumed case leaves its question among the messages, so the test looks for the absence of
    // the disk-full text instead of an empty list.
    for (const auto& m : w.ui.messages) EXPECT_NE(m.text, "Pas assez de place sur le disque");
  } else {
    EXPECT_EQ(offset, kResumeDiskFull);
    ASSERT_FALSE(w.ui.messages.empty());
    EXPECT_EQ(w.ui.messages.back().text, "Pas assez de place sur le disque");
    EXPECT_EQ(w.ui.messages.back().caption, "Talvoret");
    EXPECT_EQ(w.ui.messages.back().icon, Icon::Exclamation);
  }
}

// The resumed cases show what is compared: 100000 - 70000 leaves 30000, which fits in 50000, while
// 100000 - 10000 leaves 90000, which does not. Equality is accepted, and a free space of -1
// refuses even 10 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreeSpaceTest,
    ::testing::Values(SpaceCase{"fresh file larger than the room", 0, 100000, 50000, false},
                      SpaceCase{"fresh file that fits exactly", 0, 50000, 50000, true},
                      SpaceCase{"resume needing less than the room", 70000, 100000, 50000, true},
                      SpaceCase{"resume still needing more", 10000, 100000, 50000, false},
                      SpaceCase{"unreadable drive counts as full", 0, 10, -1, false},
                      // The server's sizes are 32 unsigned bits: 2^31 and more
                      // are no negative numbers that any disk has room for.
                      SpaceCase{"size of 2^31 on a 1 MB disk", 0, 0x80000000u, 1'000'000, false},
                      SpaceCase{"size of 2^32 - 16 on a 1 MB disk", 0, 0xFFFFFFF0u, 1'000'000,
                                false},
                      SpaceCase{"size of 3 GB on a larger disk", 0, 3'000'000'000u,
                                4'000'000'000, true}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "size of 2^31
      // on a 1 MB disk" becomes "size_of_2_31_on_a_1_MB_disk". Descriptions must stay distinct
      // after this replacement.
      std::string name = info.param.what;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// One byte short: 3 free for a file of 4. The refusal must come before the call, since connecting
// for a file that cannot be stored would be useless.
TEST_F(DownloadJobsTest, NoRoomSkipsTheFileWithoutConnecting) {
  w.freeSpace = 3;
  DownloadJobs jobs = w.Jobs();
  EXPECT_EQ(jobs.DownloadSelected(FileRow(7, "A", "TXT", 4)), kJobSkipped);
  EXPECT_EQ(w.session.connects, 0);
  EXPECT_TRUE(w.server.requests.empty());
}

// The false result means that no list was run; the missing beep and message show that the
// end-of-list steps are skipped as well.
TEST_F(DownloadJobsTest, EmptyListDoesNothingAndNeverConnects) {
  bank::DownloadList list;
  DownloadJobs jobs = w.Jobs();
  EXPECT_FALSE(jobs.DownloadWholeList(list));
  EXPECT_EQ(w.session.connects, 0);
  EXPECT_TRUE(w.ui.messages.empty());
  EXPECT_TRUE(w.ui.beeps.empty());
}

// Each file has 10 of its 14 bytes on disk, so each one raises a question. Cancelling skips that
// row alone, and the call goes on for the other two.
TEST_F(DownloadJobsTest, CancellingTheSecondOfThreeQuestionsDownloadsTheOthers) {
  bank::DownloadList list;
  for (const char* name : {"ONE.TXT", "TWO.TXT", "THREE.TXT"}) WriteBytes(w.PathOf(name), 10);
  list.Add(w.ui, 1, "ONE.TXT", 14);
  list.Add(w.ui, 2, "TWO.TXT", 14);
  list.Add(w.ui, 3, "THREE.TXT", 14);
  // Answers are given in list order, so the Cancel falls on TWO.TXT.
  w.ui.answers = {Answer::Yes, Answer::Cancel, Answer::Yes};
  // Every question is asked before the call.
  w.ui.onMessage = [this](const platform::Message& m) {
    if (m.caption == kResumeCaption) {
      EXPECT_EQ(w.session.connects, 0);
    }
  };
  DownloadJobs jobs = w.Jobs();

  EXPECT_TRUE(jobs.DownloadWholeList(list));

  EXPECT_EQ(w.session.connects, 1);
  EXPECT_EQ(w.server.transfers, (std::vector<std::string>{"ONE.TXT", "THREE.TXT"}));
  ASSERT_EQ(w.server.requests.size(), 2u);
  EXPECT_EQ(w.server.requests[0].argument, protocol::BuildRequestArgument({1, 10}));
  EXPECT_EQ(w.server.requests[1].argument, protocol::BuildRequestArgument({3, 10}));
  EXPECT_EQ(list.rows()[0].result, 0);
  // The skipped row keeps its reason in resumeOffset, while its result stays at -1 because no
  // transfer ran for it.
  EXPECT_EQ(list.rows()[1].resumeOffset, kResumeCancelled);
  EXPECT_EQ(list.rows()[1].result, -1);
  EXPECT_EQ(list.rows()[2].result, 0);
  // One beep for the whole list, not one for each file.
  EXPECT_EQ(w.ui.beeps, std::vector<unsigned>{0x40});
  ASSERT_FALSE(w.ui.messages.empty());
  // Each file's result, with whether it was checked against the service's
  // file digests (this service offers none).
  EXPECT_EQ(w.ui.messages.back().text,
            "Le téléchargement de la liste est terminé\nONE.TXT: reçu, non vérifié\nTHREE.TXT: "
            "reçu, non vérifié");
  EXPECT_EQ(w.ui.messages.back().caption, "Talvoret");
  EXPECT_EQ(w.ui.messages.back().icon, Icon::Information);
}

// The flag raised during the first transfer keeps the second from being requested: its result
// stays -1. The call still returns true, because the list was started.
TEST_F(DownloadJobsTest, AnInterruptionStopsTheListAfterTheCurrentFile) {
  bank::DownloadList list;
  list.Add(w.ui, 1, "ONE.TXT", 4);
  list.Add(w.ui, 2, "TWO.TXT", 4);
  w.server.steps.push_back([this](FakeServer& s) {
    w.transfer.AbortFlag = 1;  // the user pressed Annuler
    return s.Send("da", receive::TransferStopped);
  });
  // The name is known to the catalogue, so the absence of post-processing must come from the
  // stopped transfer and not from a failed name lookup.
  w.names.names[1] = {"ONE", "TXT"};
  DownloadJobs jobs = w.Jobs();
  EXPECT_TRUE(jobs.DownloadWholeList(list));
  EXPECT_EQ(w.server.transfers, std::vector<std::string>{"ONE.TXT"});
  EXPECT_EQ(list.rows()[0].result, receive::TransferStopped);
  EXPECT_EQ(list.rows()[1].result, -1);
  EXPECT_TRUE(w.post.calls.empty());
}

// A failed connection gives the same false as an empty list, and leaves out the final beep too.
TEST_F(DownloadJobsTest, NoConnectionEndsTheListBeforeAnyRequest) {
  bank::DownloadList list;
  list.Add(w.ui, 1, "ONE.TXT", 4);
  w.session.failConnects = 1;
  DownloadJobs jobs = w.Jobs();
  EXPECT_FALSE(jobs.DownloadWholeList(list));
  EXPECT_TRUE(w.server.requests.empty());
  EXPECT_TRUE(w.ui.beeps.empty());
}

// Both entries have catalogue names, yet the second transfer is stopped, so a single
// post-processing call is expected. Name and extension arrive separately, as the lookup by id
// gives them.
TEST_F(DownloadJobsTest, ListPostProcessesTheCompletedFilesWithTheirCatalogueNames) {
  bank::DownloadList list;
  list.Add(w.ui, 1, "GAME.EXE", 4);
  list.Add(w.ui, 2, "BAD.TXT", 4);
  w.names.names[1] = {"GAME", "EXE"};
  w.names.names[2] = {"BAD", "TXT"};
  w.server.steps.push_back([](FakeServer& s) { return s.Send("data"); });
  w.server.steps.push_back([this](FakeServer& s) {
    // With the flag at 0 the stop counts as a failure of this file and not as the user's
    // interruption of the list.
    w.transfer.AbortFlag = 0;
    return s.Send("x", receive::TransferStopped);
  });
  DownloadJobs jobs = w.Jobs();
  EXPECT_TRUE(jobs.DownloadWholeList(list));
  ASSERT_EQ(w.post.calls.size(), 1u);
  EXPECT_EQ(w.post.calls[0].path, w.PathOf("GAME.EXE"));
  EXPECT_EQ(w.post.calls[0].name, "GAME");
  EXPECT_EQ(w.post.calls[0].ext, "EXE");
}

// The session starts disconnected, so the job has to connect; with TlcDeco set it also disconnects
// after the failure. The end-of-job steps thus run for a failed file, except post-processing.
TEST_F(DownloadJobsTest, AStoppedDownloadStillBeepsDisconnectsAndTellsButIsNotPostProcessed) {
  w.settings.TlcDeco = 1;
  w.server.steps.push_back([](FakeServer& s) { return s.Send("da", receive::TransferStopped); });
  DownloadJobs jobs = w.Jobs();
  EXPECT_EQ(jobs.DownloadSelected(FileRow(9, "GAME", "EXE", 4)), receive::TransferStopped);
  EXPECT_EQ(w.ui.beeps, std::vector<unsigned>{0x40});
  EXPECT_EQ(w.session.calls, (std::vector<std::string>{"connect", "disconnect"}));
  // It tells that the transfer failed, not that it ended.
  ASSERT_EQ(w.ui.messages.size(), 1u);
  // These jobs have no error counter, and the message then gives the limit of 16 as the reason.
  EXPECT_EQ(w.ui.messages[0].text,
            "Le téléchargement de GAME.EXE a échoué: trop d'erreurs de transmission (16), la "
            "ligne est trop perturbée");
  EXPECT_EQ(w.ui.messages[0].caption, "GAME.EXE");
  EXPECT_EQ(w.ui.messages[0].icon, Icon::Exclamation);
  EXPECT_TRUE(w.post.calls.empty());
}

// The error limit reached before the stream opened, a cancel before it
// opened, the server's abort after the client asked for it: each failure
// says why, and "terminé" is never its only word, whatever TlcMsg says.
TEST_F(DownloadJobsTest, AFailedDownloadSaysWhyItFailed) {
  struct Case {
    const char* what;
    int16_t result;
    int16_t abortFlag;
    int16_t errors;
    int tlcMsg;
    const char* reason;
  };
  // The reason depends on three values together. A stopped transfer with 16 errors blames the
  // line; with 2 errors and no byte received it was interrupted before the file began; an abort
  // with the flag set is an interruption. The second case shows that TlcMsg at 0 does not silence
  // a failure.
  const Case cases[] = {
      {"error limit", receive::TransferStopped, 0, 16, 1,
       "trop d'erreurs de transmission (16), la ligne est trop perturbée"},
      {"error limit, no end message", receive::TransferStopped, 0, 16, 0,
       "trop d'erreurs de transmission (16), la ligne est trop perturbée"},
      {"cancelled while waiting", receive::TransferStopped, 0, 2, 1,
       "le transfert a été interrompu avant le début du fichier"},
      {"interrupted", receive::TransferAborted, 1, 0, 1, "le transfert a été interrompu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new world for each case, so messages and abort flags do not carry over from the one
    // before.
    DownloadWorld world;
    world.settings.TlcMsg = c.tlcMsg;
    world.server.steps.push_back([&](FakeServer& s) {
      // Set while the transfer runs, as an interruption by the user would be.
      world.transfer.AbortFlag = c.abortFlag;
      return s.Send("", c.result);
    });
    // Built by hand instead of through Jobs(), because these cases need an error counter, the last
    // callback given here. The digest callback after it is left out.
    DownloadParts parts{world.ui,
                        world.settings,
                        world.server,
                        world.transfer,
                        world.files,
                        world.session,
                        world.names,
                        world.post,
                        [](const std::string&) { return 1'000'000'000; },
                        [&] { return c.errors; }};
    DownloadJobs jobs(parts);
    EXPECT_EQ(jobs.DownloadSelected(FileRow(9, "GAME", "EXE", 4)), c.result);
    ASSERT_EQ(world.ui.messages.size(), 1u);
    EXPECT_EQ(world.ui.messages[0].text,
              std::string("Le téléchargement de GAME.EXE a échoué: ") + c.reason);
    EXPECT_EQ(world.ui.messages[0].icon, Icon::Exclamation);
  }
}

// The first job runs with the world's initial settings, which ask for post-processing. The second
// has Decomp and AddGroup at 0, and also turns off the beep and the end message.
TEST_F(DownloadJobsTest, ACompletedDownloadIsPostProcessedOnlyWhenAsked) {
  {
    DownloadJobs jobs = w.Jobs();
    EXPECT_EQ(jobs.DownloadSelected(FileRow(9, "GAME", "EXE", 4)), 0);
    ASSERT_EQ(w.post.calls.size(), 1u);
    EXPECT_EQ(w.post.calls[0].path, w.PathOf("GAME.EXE"));
    EXPECT_EQ(w.post.calls[0].name, "GAME");
    EXPECT_EQ(w.post.calls[0].ext, "EXE");
  }
  w.settings.Decomp = 0;
  w.settings.AddGroup = 0;
  w.settings.TlcBip = 0;
  w.settings.TlcMsg = 0;
  std::filesystem::remove(w.PathOf("OTHER.TXT"));
  DownloadJobs jobs = w.Jobs();
  // The first job has already left its own records, so the checks below compare with those totals:
  // one post-processing call, one beep and this many messages must remain unchanged.
  const size_t messages = w.ui.messages.size();
  EXPECT_EQ(jobs.DownloadSelected(FileRow(10, "OTHER", "TXT", 4)), 0);
  EXPECT_EQ(w.post.calls.size(), 1u);
  EXPECT_EQ(w.ui.beeps.size(), 1u);
  EXPECT_EQ(w.ui.messages.size(), messages);
}

// The second request must start at 100000. Kept in 16 bits the offset would be 100000 - 65536 =
// 34464, and the rest of the file would be asked for from the wrong place.
TEST_F(DownloadJobsTest, AServerAbortCallsAgainAndResumesAtTheFullPartialSize) {
  // More than 16 bits already on disk when the server breaks off.
  w.server.steps.push_back(
      [](FakeServer& s) { return s.Send(std::string(100000, 'a'), receive::TransferAborted); });
  w.server.steps.push_back([](FakeServer& s) { return s.Send("rest"); });
  // Starting connected keeps the first call out of the session's record, which then shows just the
  // hang-up and the new call made by the retry.
  w.session.connected = true;
  DownloadJobs jobs = w.Jobs();

  EXPECT_EQ(jobs.DownloadFile(5, "BIG.ZIP", 0), 0);

  EXPECT_EQ(w.session.calls, (std::vector<std::string>{"disconnect", "connect"}));
  ASSERT_EQ(w.server.requests.size(), 2u);
  EXPECT_EQ(w.server.requests[0].argument, protocol::BuildRequestArgument({5, 0}));
  EXPECT_EQ(w.server.requests[1].argument, protocol::BuildRequestArgument({5, 100000}));
  EXPECT_EQ(w.transfer.ResumeBase, 100000);
  EXPECT_EQ(ReadAll(w.PathOf("BIG.ZIP")), std::string(100000, 'a') + "rest");
}

// A file gone from the server, or announced larger than it is, is broken
// off at each call: after three calls that brought no new byte the file is
// given up, with what came kept for a later resume.
TEST_F(DownloadJobsTest, CallsThatBringNothingNewEndTheFileAfterThree) {
  struct Case {
    const char* what;
    std::vector<std::string> sent;  // by each call before its abort
    size_t calls;
  };
  // The count covers calls in a row without a new byte. With a first part received, call 1 brings
  // bytes and calls 2 to 4 bring none, so it ends at 4. In the last case calls 2 and 3 are empty,
  // "cd" at call 4 resets the count, and calls 5 to 7 end it.
  const Case cases[] = {
      {"nothing ever", {}, 3},
      {"a part, then nothing", {std::string(40'000, 'a')}, 4},
      {"progress resets the count", {"ab", "", "", "cd"}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadWorld world;
    // More steps than any case uses up: with an empty script the fake server would complete the
    // file with "data" and hide a missing limit.
    for (int i = 0; i < 20; ++i) {
      const std::string bytes = i < static_cast<int>(c.sent.size()) ? c.sent[i] : "";
      world.server.steps.push_back(
          [bytes](FakeServer& s) { return s.Send(bytes, receive::TransferAborted); });
    }
    world.session.connected = true;
    DownloadJobs jobs = world.Jobs();
    // Each transfer reports TransferAborted, but giving up turns the job's result into
    // TransferStopped.
    EXPECT_EQ(jobs.DownloadSelected(FileRow(5, "BIG", "ZIP", 100'000)), receive::TransferStopped);
    EXPECT_EQ(world.server.requests.size(), c.calls);
    std::string all;
    for (const std::string& part : c.sent) all += part;
    // The parts from the successive calls must follow each other on disk with no gap or
    // repetition, and the message must give the same total.
    EXPECT_EQ(ReadAll(world.PathOf("BIG.ZIP")), all);
    ASSERT_FALSE(world.ui.messages.empty());
    EXPECT_EQ(world.ui.messages.back().text,
              "Le téléchargement de BIG.ZIP a échoué: le serveur interrompt le fichier sans rien "
              "envoyer de plus (3 appels); la partie reçue (" +
                  std::to_string(all.size()) + " octets) est gardée");
  }
}

// The server's answer is the same TransferAborted that leads to a new call elsewhere; the abort
// flag alone makes the difference. The result is passed on unchanged and the session is left
// connected.
TEST_F(DownloadJobsTest, AnAbortTheClientAskedForIsNotRetried) {
  w.server.steps.push_back([this](FakeServer& s) {
    w.transfer.AbortFlag = 1;
    return s.Send("a", receive::TransferAborted);
  });
  w.session.connected = true;
  DownloadJobs jobs = w.Jobs();
  EXPECT_EQ(jobs.DownloadFile(5, "BIG.ZIP", 0), receive::TransferAborted);
  EXPECT_TRUE(w.session.calls.empty());
  EXPECT_EQ(w.server.requests.size(), 1u);
}

// The first transfer breaks off after one byte, and the one connection attempt that follows fails.
// The job ends there with TransferStopped, without a second request or further attempts.
TEST_F(DownloadJobsTest, AFailedNewCallStopsTheFile) {
  w.server.steps.push_back([](FakeServer& s) { return s.Send("a", receive::TransferAborted); });
  w.session.connected = true;
  w.session.failConnects = 1;
  DownloadJobs jobs = w.Jobs();
  EXPECT_EQ(jobs.DownloadFile(5, "BIG.ZIP", 0), receive::TransferStopped);
  EXPECT_EQ(w.server.requests.size(), 1u);
}

// Two treatments are checked: a name that is just ".." is refused with a message, while a slash
// inside a name is replaced, so "../ETC.TXT" is stored as ".._ETC.TXT".
TEST_F(DownloadJobsTest, ANameThatWouldLeaveTheReceptionDirectoryIsRefused) {
  DownloadJobs jobs = w.Jobs();
  EXPECT_EQ(jobs.DownloadSelected(FileRow(5, "..", "", 4)), kJobSkipped);
  EXPECT_EQ(w.session.connects, 0);
  EXPECT_TRUE(w.server.requests.empty());
  ASSERT_EQ(w.ui.messages.size(), 1u);
  EXPECT_EQ(w.ui.messages[0].icon, Icon::Exclamation);

  bank::DownloadList list;
  list.Add(w.ui, 5, "..", 4);
  list.Add(w.ui, 6, "../ETC.TXT", 4);
  // A refused row does not end the list: the second entry is still downloaded, so the call returns
  // true.
  EXPECT_TRUE(jobs.DownloadWholeList(list));
  EXPECT_EQ(list.rows()[0].resumeOffset, kResumeNameRefused);
  // The slash is replaced: the file lands inside the directory.
  EXPECT_EQ(w.server.transfers, std::vector<std::string>{"../ETC.TXT"});
  EXPECT_EQ(ReadAll(w.PathOf(".._ETC.TXT")), "data");
  EXPECT_FALSE(
      std::filesystem::exists(std::filesystem::path(w.dir.path()).parent_path() / "ETC.TXT"));
}

// A link planted under the name is refused before any question or call: a
// partial file to resume through it would be written wherever it points.
TEST_F(DownloadJobsTest, AReceptionPathThatIsASymbolicLinkIsRefused) {
  const std::string outside = w.PathOf("outside");
  WriteBytes(outside, 10);
  std::filesystem::create_symlink(outside, w.PathOf("GAME.EXE"));
  DownloadJobs jobs = w.Jobs();
  EXPECT_EQ(jobs.DownloadSelected(FileRow(9, "GAME", "EXE", 40)), kJobSkipped);
  EXPECT_EQ(w.session.connects, 0);
  EXPECT_TRUE(w.server.requests.empty());
  EXPECT_EQ(w.ui.MessageTexts(),
            std::vector<std::string>{"Le fichier " + w.PathOf("GAME.EXE") +
                                     " est un lien symbolique: il n'est pas suivi, le fichier "
                                     "n'est pas téléchargé"});
  EXPECT_EQ(w.ui.messages[0].icon, Icon::Exclamation);

  bank::DownloadList list;
  list.Add(w.ui, 9, "GAME.EXE", 40);
  list.Add(w.ui, 10, "DOOM.ZIP", 4);
  EXPECT_TRUE(jobs.DownloadWholeList(list));
  EXPECT_EQ(list.rows()[0].resumeOffset, kResumeNameRefused);
  EXPECT_EQ(list.rows()[0].result, -1);
  EXPECT_EQ(w.server.transfers, std::vector<std::string>{"DOOM.ZIP"});
  // The target must be unchanged after both the single download and the list, which goes on to the
  // next entry after refusing the link.
  EXPECT_EQ(ReadAll(outside), std::string(10, 'p'));
}

// Catalogue names come in the service's code page (0x82 is "é"): the jobs'
// messages show them in UTF-8, the file on disk keeps the service's bytes.
TEST_F(DownloadJobsTest, TheJobsMessagesShowCatalogueNamesInUtf8) {
  // The dot ends the hexadecimal escape. A following letter from A to F or a digit would be read
  // as part of it, and the literal would have to be split.
  const std::string name = "CAF\x82.ZIP";
  const std::string shown = "CAFé.ZIP";
  // Needed for the end message checked last; the failure message appears without it.
  w.settings.TlcMsg = 1;
  WriteBytes(w.PathOf(name), 3);
  w.ui.answers.push_back(Answer::Yes);
  w.server.steps.push_back([](FakeServer& s) { return s.Send("d", receive::TransferStopped); });
  w.server.steps.push_back([](FakeServer& s) { return s.Send("ata"); });
  DownloadJobs jobs = w.Jobs();
  EXPECT_EQ(jobs.DownloadSelected(FileRow(9, "CAF\x82", "ZIP", 8)), receive::TransferStopped);
  EXPECT_EQ(jobs.DownloadSelected(FileRow(9, "CAF\x82", "ZIP", 8)), 0);
  EXPECT_EQ(ReadAll(w.PathOf(name)), "pppdata");
  ASSERT_EQ(w.ui.messages.size(), 4u);
  EXPECT_EQ(w.ui.messages[0].text, "Le fichier " + w.PathOf(shown) +
                                       " existe déjà sur le disque (3 octets). Reprendre le "
                                       "téléchargement?");
  EXPECT_EQ(w.ui.messages[1].text,
            "Le téléchargement de " + shown +
                " a échoué: trop d'erreurs de transmission (16), la ligne est trop perturbée");
  EXPECT_EQ(w.ui.messages[1].caption, shown);
  EXPECT_EQ(w.ui.messages[2].text, "Le fichier " + w.PathOf(shown) +
                                       " existe déjà sur le disque (4 octets). Reprendre le "
                                       "téléchargement?");
  EXPECT_EQ(w.ui.messages[3].text, "Le téléchargement est terminé (fichier non vérifié)");
  EXPECT_EQ(w.ui.messages[3].caption, shown);

  // A reception file that cannot be opened, and a link, are named the same way.
  w.ui.messages.clear();
  // A regular file standing where the directory should be makes opening any path below it fail.
  WriteBytes(w.PathOf("plain"), 1);
  w.settings.Rcvdir = w.PathOf("plain") + "/";
  jobs.DownloadSelected(FileRow(9, "CAF\x82", "ZIP", 8));
  ASSERT_FALSE(w.ui.messages.empty());
  EXPECT_EQ(w.ui.messages[0].text, "Impossible d'ouvrir le fichier en écriture");
  EXPECT_EQ(w.ui.messages[0].caption, w.PathOf("plain/" + shown));

  w.ui.messages.clear();
  // Back to the real directory, so that the next refusal is due to the link and not to the
  // unusable path.
  w.settings.Rcvdir = w.dir.path() + "/";
  // The target does not exist in this test, so the link must be recognised by itself: a check that
  // follows links would find no file there.
  std::filesystem::create_symlink(w.PathOf("outside"), w.PathOf("L\x82.EXE"));
  EXPECT_EQ(jobs.DownloadSelected(FileRow(9, "L\x82", "EXE", 8)), kJobSkipped);
  ASSERT_EQ(w.ui.messages.size(), 1u);
  EXPECT_NE(w.ui.messages[0].text.find(w.PathOf("Lé.EXE")), std::string::npos)
      << w.ui.messages[0].text;
}

// Kind 0x01 is ignored while disconnected and opened once connected; 0x41, which adds the bit
// 0x40, is opened even offline. Two of the three calls therefore reach the callback, each with id
// 3.
TEST_F(DownloadJobsTest, AFolderRowOpensOnlyWhenConnectedOrUpToDate) {
  bank::FolderRow folder = FileRow(3, "JEUX", "", 0);
  folder.kind = 0x01;
  std::vector<uint32_t> opened;
  auto open = [&opened](uint32_t id) { opened.push_back(id); };
  DownloadJobs jobs = w.Jobs();
  jobs.DownloadSelected(folder, open);
  EXPECT_TRUE(opened.empty());
  folder.kind = 0x41;
  jobs.DownloadSelected(folder, open);
  folder.kind = 0x01;
  w.session.connected = true;
  jobs.DownloadSelected(folder, open);
  EXPECT_EQ(opened, (std::vector<uint32_t>{3, 3}));
  // Opening is left to the callback: the job itself sends no request for a folder.
  EXPECT_TRUE(w.server.requests.empty());
}

}  // namespace
}  // namespace talvoret::download
