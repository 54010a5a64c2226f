// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "protocol/frame_decoder.h"
#include "protocol/wire_codes.h"
#include "service/in_process.h"
#include "service/service_harness.h"

namespace talvoret::service::testing {
namespace {

using protocol::RequestAbort;
using protocol::RequestDescription;
using protocol::RequestFolderOrFile;
using protocol::RequestIdentification;
using protocol::RequestLeave;
using protocol::RequestNews;

// The seed fixes the file contents, so a test that compares bytes must hand the same seed to
// Expected. The sizes matter as well: 20000 bytes fill about 40 frames, enough to keep the window
// full.
std::shared_ptr<const Catalogue> Generated(uint64_t seed = 7, int files = 12,
                                           uint32_t minSize = 2000, uint32_t maxSize = 6000) {
  GeneratedShape shape;
  shape.seed = seed;
  shape.folders = 2;
  shape.files = files;
  shape.minSize = minSize;
  shape.maxSize = maxSize;
  return GenerateCatalogue(shape);
}

// The result points into the catalogue, which has to outlive it. It is null when no file is large
// enough.
const CatalogueEntry* FirstFile(const Catalogue& c, uint32_t minSize = 0) {
  for (const auto& [id, e] : c.entries())
    if ((e.kind & kKindFile) && e.size >= minSize) return &e;
  return nullptr;
}

// Works out the content afresh from seed, entry id and position, so nothing read through the
// service is compared with itself. A start equal to the size gives an empty string.
std::string Expected(const CatalogueEntry& e, uint64_t seed, uint32_t from) {
  std::string s;
  for (uint32_t i = from; i < e.size; ++i) s += static_cast<char>(GeneratedByte(seed, e.id, i));
  return s;
}

class Transfer : public ::testing::Test {
 protected:
  void Start(ServiceConfig config) {
    // Kept before `config` is moved into the rig, since the tests look up their entries here.
    catalogue_ = config.catalogue;
    rig_ = std::make_unique<Rig>(std::move(config));
    ASSERT_TRUE(client().MinitelLogin("MIRVO", "jdupont", "s3cret"));
  }
  ScriptClient& client() { return *rig_->client; }
  const ServiceLog& log() { return rig_->service->log(); }
  ScriptClient::Outcome Identify() {
    return client().Transfer(Request(RequestIdentification, {}), 255);
  }
  std::shared_ptr<const Catalogue> catalogue_;
  std::unique_ptr<Rig> rig_;
};

TEST_F(Transfer, IdentificationDescribesTheBank) {
  ServiceConfig config = MinitelConfigWith(Generated());
  config.identity.bankId = "MIRVO-BANK";
  config.identity.fileName = "MIRVO";
  Start(config);
  const auto out = Identify();
  EXPECT_EQ(out.endCode, 1);
  const Identification id = ParseIdentification(out.identification);
  ASSERT_TRUE(id.ok);
  EXPECT_EQ(id.bankId, "MIRVO-BANK");
  // The service adds the extension: the configured name is just "MIRVO".
  EXPECT_EQ(id.bankFile, "MIRVO.BNK");
  EXPECT_EQ(id.topId, catalogue_->topFolderId());
  EXPECT_EQ(id.startId, catalogue_->topFolderId());
  // Bit 7: the file digests are offered.
  EXPECT_EQ(id.flags, 0x81);
  EXPECT_EQ(id.bankStamp, 1u);
  // The whole answer fits in one frame, and the first frame of a call uses slot 0.
  EXPECT_EQ(out.slots, std::vector<uint8_t>{0});
  EXPECT_TRUE(log().Contains("request: identification"));
  EXPECT_TRUE(log().Contains("frame sent: slot 0 identification"));
}

TEST_F(Transfer, IdentificationFlagsAreConfigurableAndTheWaitEndsWithAnEndFrame) {
  ServiceConfig config = MinitelConfigWith(Generated());
  config.identity.allowKeep = false;
  config.identity.waitForEnd = true;
  config.identity.offersDigest = false;
  Start(config);
  const auto out = Identify();
  EXPECT_EQ(out.endCode, 1);
  // The default flags are 0x81. Without the digest offer bit 7 goes, without keep bit 0 goes, and
  // waiting for the end sets bit 1, which leaves 2.
  EXPECT_EQ(ParseIdentification(out.identification).flags, 2);
  // The end frame uses up a slot of its own. The directory asked for next therefore starts at slot
  // 2.
  EXPECT_EQ(out.slots, (std::vector<uint8_t>{0, 1}));
  EXPECT_TRUE(log().Contains("frame sent: slot 1 control end of transfer"));
  // The next transfer starts cleanly after it.
  const auto dir =
      client().Transfer(Request(RequestFolderOrFile, {catalogue_->topFolderId(), 0}), 4);
  EXPECT_EQ(dir.endCode, 1);
  EXPECT_EQ(dir.slots.front(), 2);
}

TEST_F(Transfer, DirectoryDescriptionAndFileFromAnOffset) {
  Start(MinitelConfigWith(Generated()));
  Identify();
  const uint32_t top = catalogue_->topFolderId();
  const auto dir =
      client().Transfer(Request(RequestFolderOrFile, {top, 0}), protocol::StreamDirectory);
  ASSERT_EQ(dir.endCode, 1);
  EXPECT_EQ(dir.kind, protocol::StreamDirectory);
  const auto entries = ParseDirectory(dir.bytes);
  EXPECT_EQ(entries.size(), catalogue_->Children(top).size());
  // The size announced when the stream opened must equal what was delivered, or the client could
  // not tell a whole stream from a cut one.
  EXPECT_EQ(dir.size, dir.bytes.size());
  for (const DirEntry& e : entries) {
    const CatalogueEntry* c = catalogue_->Find(e.id);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(e.full);
    EXPECT_EQ(e.name, c->name);
    EXPECT_EQ(e.ext, c->ext);
    EXPECT_EQ(e.kind, c->kind);
    EXPECT_EQ(e.size, c->size);
    // Only files carry a date in the listing. For a folder, `dated` must be false.
    EXPECT_EQ(e.dated, (c->kind & kKindFile) != 0);
    EXPECT_EQ(e.date, c->date);
  }
  const CatalogueEntry* described = nullptr;
  // No break, so the last entry with a description is the one used. Any of them would do.
  for (const auto& [id, e] : catalogue_->entries())
    if (e.kind & kKindHasDescription) described = &e;
  ASSERT_NE(described, nullptr);
  const auto desc =
      client().Transfer(Request(RequestDescription, {described->id}), protocol::StreamDescription);
  EXPECT_EQ(desc.endCode, 1);
  EXPECT_EQ(desc.bytes, described->description);

  // At least 3000 bytes, so that starting at 1000 still leaves 2000 or more to compare.
  const CatalogueEntry* file = FirstFile(*catalogue_, 3000);
  ASSERT_NE(file, nullptr);
  const auto whole =
      client().Transfer(Request(RequestFolderOrFile, {file->id, 0}), protocol::StreamFile);
  EXPECT_EQ(whole.endCode, 1);
  EXPECT_EQ(whole.bytes, Expected(*file, 7, 0));
  const auto tail =
      client().Transfer(Request(RequestFolderOrFile, {file->id, 1000}), protocol::StreamFile);
  EXPECT_EQ(tail.endCode, 1);
  // The announced size is what remains after the offset, not the size of the file.
  EXPECT_EQ(tail.size, file->size - 1000);
  EXPECT_EQ(tail.bytes, Expected(*file, 7, 1000));
  // An offset equal to the size means the client already has everything. That is a complete stream
  // of 0 bytes, not an error.
  const auto none =
      client().Transfer(Request(RequestFolderOrFile, {file->id, file->size}), protocol::StreamFile);
  EXPECT_EQ(none.endCode, 1);
  EXPECT_EQ(none.size, 0u);
  EXPECT_TRUE(none.bytes.empty());
  EXPECT_TRUE(log().Contains("request: file " + std::to_string(file->id) + " (" + file->FileName() +
                             ") from 1000"));
  EXPECT_TRUE(client().errors.empty());
}

TEST_F(Transfer, SlotNumberingContinuesAcrossTransfersAndWraps) {
  // No identification is asked for first, so the first file starts at slot 0 and the index in
  // `all` gives the expected slot directly.
  Start(MinitelConfigWith(Generated()));
  std::vector<uint8_t> all;
  for (const auto& [id, e] : catalogue_->entries()) {
    if (!(e.kind & kKindFile)) continue;
    const auto out = client().Transfer(Request(RequestFolderOrFile, {id, 0}), protocol::StreamFile);
    ASSERT_EQ(out.endCode, 1);
    ASSERT_EQ(out.bytes, Expected(e, 7, 0));
    all.insert(all.end(), out.slots.begin(), out.slots.end());
  }
  // More than 40 frames take the 16 slots round at least twice, so the check below covers the wrap
  // and not just a rising count.
  ASSERT_GT(all.size(), 40u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], i % 16) << i;
}

TEST_F(Transfer, NeverMoreThanEightFramesUnacknowledged) {
  Start(MinitelConfigWith(Generated(7, 3, 20000, 20000)));
  const CatalogueEntry* file = FirstFile(*catalogue_);
  // Sent by hand instead of through Transfer, which would acknowledge what it reads. Here no
  // acknowledgement may go out, so that the window fills and stays full.
  client().Send(Request(RequestFolderOrFile, {file->id, 0}) + "\r");
  std::vector<int> slots;
  std::vector<uint8_t> buffer(protocol::kFrameBufferSize);
  for (int i = 0; i < 20; ++i) {
    int flags = 0;
    // A read that yields no frame is skipped. The low four bits of the flags are the slot.
    if (protocol::DecodeFrame(client(), rig_->service->profile(), client(), buffer.data(), &flags) >
        0)
      slots.push_back(flags & 0x0F);
  }
  // Eight distinct frames, then only resends of them on silence.
  ASSERT_GE(slots.size(), 9u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(slots[i], i);
  for (size_t i = 8; i < slots.size(); ++i) EXPECT_LT(slots[i], 8);
  EXPECT_TRUE(log().Contains("frame resent (silence)"));
}

TEST_F(Transfer, LostFrameIsResentWhenALaterOneIsAcknowledged) {
  Start(MinitelConfigWith(Generated()));
  const CatalogueEntry* file = FirstFile(*catalogue_, 3000);
  // Counted from 0 over the client's run, so this is the third frame, in slot 2. It is the first
  // transfer of the call, which is why count and slot agree.
  client().lose = {2};
  const auto out =
      client().Transfer(Request(RequestFolderOrFile, {file->id, 0}), protocol::StreamFile);
  ASSERT_EQ(out.endCode, 1);
  EXPECT_EQ(out.bytes, Expected(*file, 7, 0));
  // Slot 2 arrived after slot 3 and was dispatched in order all the same.
  const auto pos = [&](uint8_t s) {
    return std::find(out.slots.begin(), out.slots.end(), s) - out.slots.begin();
  };
  // The order of acceptance shows the repair: slot 3 was taken while 2 was missing, and the bytes
  // still came out in order.
  EXPECT_LT(pos(3), pos(2));
  EXPECT_EQ(log().Count("frame resent (overtaken): slot 2"), 1);
  // Exactly one resend in all. Later acknowledgements also pass slot 2 by, and they must not send
  // it again while its copy is under way.
  EXPECT_EQ(log().Count("frame resent"), 1);
}

TEST_F(Transfer, LostLastFrameIsResentOnThePoll) {
  Start(MinitelConfigWith(Generated()));
  const CatalogueEntry* file = FirstFile(*catalogue_, 3000);
  // Frames: open + data ... + close; lose the close frame.
  const size_t frames = 1 + (file->size - (504 - 3) + 503) / 504 + 1;
  // For a file of 3000 bytes the sum is 1 + (3000 - 501 + 503) / 504 + 1 = 1 + 5 + 1 = 7, so frame
  // 6, counted from 0, is the close.
  client().lose = {static_cast<int>(frames) - 1};
  const auto out =
      client().Transfer(Request(RequestFolderOrFile, {file->id, 0}), protocol::StreamFile);
  ASSERT_EQ(out.endCode, 1);
  EXPECT_EQ(out.bytes, Expected(*file, 7, 0));
  // Nothing follows the close frame, so no later acknowledgement can overtake it and reveal the
  // loss. Only the client's poll brings it back.
  EXPECT_TRUE(log().Contains("poll"));
  EXPECT_TRUE(log().Contains("frame resent (poll)"));
}

TEST_F(Transfer, FrameWhoseAcknowledgementsWereLostIsPresumedReceived) {
  Start(MinitelConfigWith(Generated(7, 3, 20000, 20000)));
  const CatalogueEntry* file = FirstFile(*catalogue_);
  // Slot 3 completes group 0: both its acknowledgement and the group's are lost.
  client().muteAck = {3};
  // The client holds slot 3 but the service cannot know it. It has to stop waiting for that one
  // frame at some point, or the window would never move past it and the file would never end.
  const auto out =
      client().Transfer(Request(RequestFolderOrFile, {file->id, 0}), protocol::StreamFile);
  ASSERT_EQ(out.endCode, 1);
  EXPECT_EQ(out.bytes, Expected(*file, 7, 0));
  EXPECT_EQ(log().Count("slot 3 presumed received"), 1);
  EXPECT_LT(client().errors.size(), 16u);
}

// Acknowledgements typed character by character, as a slow upstream
// delivers them, so that the service sends between two lines.
TEST_F(Transfer, GroupAcknowledgementSaysNothingOfFramesSentAfterItWasWritten) {
  ServiceConfig config = MinitelConfigWith(Generated(7, 3, 20000, 20000));
  // At 75 bps a character takes 133 ms. Two lines sent together thus arrive well apart, and frames
  // can go out between them.
  config.rates.upstreamBps = 75;
  Start(config);
  const CatalogueEntry* file = FirstFile(*catalogue_);
  // Five seconds let the service read a whole batch: the longest one below, 14 characters, takes
  // under 2 seconds at this rate.
  auto lines = [&](std::string_view text) {
    client().Send(text);
    rig_->clock.Advance(5 * kSecond);
  };
  lines(Request(RequestFolderOrFile, {file->id, 0}) + "\r");
  // Places 0-7 went out; 2 and 3 were damaged, the others handed on or held.
  lines("0\r1\r4\r5\r6\r7\rq\r");
  // A digit acknowledges the slot it names. The q of the batch before covered group 1, slots 4 to
  // 7. The 2 here confirms the resent copy, which leaves slot 3 as the only gap in the first
  // eight.
  lines("8\r9\r2\r");
  // The resent 3 completes group 0 (0-2 handed on): ack 3, group ack 0. The
  // ack of 3 lets places 10-17 go out, 16 and 17 in slots 0 and 1, before
  // the group acknowledgement arrives.
  lines("3\rp\r");
  ASSERT_TRUE(log().Contains("frame sent: slot 1 data"));
  // The poll makes the service resend what it still holds as unconfirmed. Had the group
  // acknowledgement been taken for the new frames in slots 0 and 1, neither would be sent again.
  lines("@\r");
  EXPECT_TRUE(log().Contains("frame resent (poll): slot 0")) << log().Text();
  EXPECT_TRUE(log().Contains("frame resent (poll): slot 1")) << log().Text();
  EXPECT_TRUE(log().Contains("group ack 0 predates slot 0"));
}

// The client asks again for a frame it acknowledged and found suspect.
TEST_F(Transfer, AcknowledgedFrameStillInsideTheWindowIsResentOnRequest) {
  Start(MinitelConfigWith(Generated(7, 3, 20000, 20000)));
  const CatalogueEntry* file = FirstFile(*catalogue_);
  client().Send(Request(RequestFolderOrFile, {file->id, 0}) + "\r");
  rig_->clock.Advance(kSecond);
  // A request is 0x20 plus the slot, so 0x23 asks for slot 3. Slots 0 to 2 are still open, which
  // keeps slot 3 inside the window although it has been acknowledged.
  client().Send("3\r\x23\r");
  rig_->clock.Advance(kSecond);
  EXPECT_TRUE(log().Contains("frame resent (retransmission request): slot 3"));
  // Once the window moved past it, its slot is another frame's.
  client().Send("0\r1\r2\r4\r5\r6\r7\r\x23\r");
  rig_->clock.Advance(kSecond);
  // The count stays at 1: with slots 0 to 7 confirmed, the second request no longer refers to the
  // frame the client meant, and a resend would hand it other data.
  EXPECT_EQ(log().Count("frame resent (retransmission request): slot 3"), 1);
}

TEST_F(Transfer, RetransmissionRequestResendsThatSlot) {
  Start(MinitelConfigWith(Generated()));
  client().Send(Request(RequestIdentification, {}) + "\r");
  ASSERT_TRUE(client().WaitFor("\x04", kSecond));
  // Lets the rest of the frame go out before the request, since a frame that has not left the
  // service yet is not resent.
  rig_->clock.Advance(kSecond);
  client().Send("\x20\r");
  // The empty request sends nothing. The client just reads the answer that is already on its way,
  // the first copy and then the resent one.
  const auto out = client().Transfer("", 255);
  EXPECT_EQ(out.endCode, 1);
  EXPECT_TRUE(log().Contains("retransmission request 0"));
  EXPECT_TRUE(log().Contains("frame resent (retransmission request): slot 0"));
}

TEST_F(Transfer, InterruptRequestAbortsTheStream) {
  Start(MinitelConfigWith(Generated(7, 3, 20000, 20000)));
  const CatalogueEntry* file = FirstFile(*catalogue_);
  // Counted from 0, so the interrupt goes out after the fourth frame, with most of the roughly 40
  // still to come.
  client().interruptAfter = 3;
  const auto out =
      client().Transfer(Request(RequestFolderOrFile, {file->id, 0}), protocol::StreamFile);
  EXPECT_EQ(out.endCode, 3);
  EXPECT_LT(out.bytes.size(), file->size);
  // What did arrive must be the true beginning of the file, with no gap where the abort cut in.
  EXPECT_EQ(out.bytes, Expected(*file, 7, 0).substr(0, out.bytes.size()));
  EXPECT_TRUE(log().Contains("request: interrupt"));
  EXPECT_TRUE(log().Contains("stream aborted: interrupt request"));
  // The connection goes on.
  const auto next =
      client().Transfer(Request(RequestFolderOrFile, {file->id, 100}), protocol::StreamFile);
  EXPECT_EQ(next.endCode, 1);
  EXPECT_EQ(next.bytes, Expected(*file, 7, 100));
}

TEST_F(Transfer, UnknownEntryIsAbortedAndLeaveIsLogged) {
  Start(MinitelConfigWith(Generated()));
  const auto out = client().Transfer(Request(RequestFolderOrFile, {9999, 0}), protocol::StreamFile);
  // An unknown id is answered with an abort. Without an answer the client would wait until its own
  // time ran out.
  EXPECT_EQ(out.endCode, 3);
  client().Send(Request(RequestLeave, {}) + "\r");
  rig_->clock.Advance(kSecond);
  EXPECT_EQ(rig_->service->phase(), Phase::Left);
  EXPECT_TRUE(log().Contains("request: leave"));
}

TEST_F(Transfer, ASecondCallRightAfterTheHangUpStartsAFreshWindow) {
  Start(MinitelConfigWith(Generated()));
  const CatalogueEntry* file = FirstFile(*catalogue_);
  // Moves the slot numbers well past 0, so that slot 0 in the second call can only come from a new
  // window.
  ASSERT_EQ(client().Transfer(Request(RequestFolderOrFile, {file->id, 0}), 0).endCode, 1);
  client().Send(Request(RequestLeave, {}) + "\r");
  // The hang-up follows the leave request with no time in between, so both reach the service
  // together. In the literal, \x39 ends before g and W because neither is a hexadecimal digit.
  client().Send("\x13\x49\x13\x49\x1b\x39g\x1b\x39W");
  rig_->clock.Advance(100'000);
  EXPECT_EQ(rig_->service->callsEnded(), 1);
  // The client's own window starts again with the new connection.
  rig_->client =
      std::make_unique<ScriptClient>(rig_->clock, rig_->line.client(), rig_->service->profile());
  ASSERT_TRUE(client().MinitelLogin("MIRVO", "jdupont", "s3cret"));
  const auto ident = Identify();
  EXPECT_EQ(ident.endCode, 1);
  EXPECT_EQ(ident.slots, std::vector<uint8_t>{0});
  // One dialling for each call. A service that had merely resumed the old connection would show 1.
  EXPECT_EQ(log().Count("call placed: dialled"), 2);
  // Resending works in the new call as in the first.
  client().lose = {client().framesRead + 2};
  const auto again = client().Transfer(Request(RequestFolderOrFile, {file->id, 0}), 0);
  EXPECT_EQ(again.endCode, 1);
  EXPECT_EQ(again.bytes, Expected(*file, 7, 0));
}

TEST(Calls, HangingUpInTheMiddleOfAFileLeavesTheNextCallWhole) {
  ServiceConfig config = MinitelConfigWith(Generated(7, 3, 20000, 20000));
  // About 960 characters a second, so one second into a file of 20000 bytes most of it is still to
  // be sent when the client hangs up.
  config.rates.downstreamBps = 9600;
  Rig rig(config);
  ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
  const CatalogueEntry* file = FirstFile(*config.catalogue);
  rig.client->Send(Request(RequestFolderOrFile, {file->id, 0}) + "\r");
  rig.clock.Advance(kSecond);
  rig.client->Send("\x13\x49\x13\x49\x1b\x39g\x1b\x39W");
  rig.clock.Advance(100'000);
  ASSERT_EQ(rig.service->callsEnded(), 1);
  uint8_t drain[8192];
  // Throws away what the first call left on the line. The new client would otherwise read the
  // remains of old frames before the answers to its own call.
  while (rig.line.client().Read(drain, sizeof drain) > 0) {
  }
  rig.client = std::make_unique<ScriptClient>(rig.clock, rig.line.client(), rig.service->profile());
  ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
  // The close frame, after which nothing else is sent: only a poll brings it again.
  // 20000 bytes: the opening frame carries 500 of them, 39 data frames the rest.
  rig.client->lose = {40};
  const auto out = rig.client->Transfer(Request(RequestFolderOrFile, {file->id, 0}), 0);
  ASSERT_EQ(out.endCode, 1);
  EXPECT_EQ(out.bytes, Expected(*file, 7, 0));
  // The close is the call's frame 40, and 40 modulo 16 is 8. Any other slot would mean that the
  // numbering had carried over from the call that was cut off.
  EXPECT_TRUE(rig.service->log().Contains("frame resent (poll): slot 8 control close"));
}

TEST(DirectLinkCalls, HangUpByConnexionFinThenTheServiceIsBack) {
  ServiceConfig config = MinitelConfigWith(Generated());
  config.equipment = EquipmentKind::DirectLink;
  Rig rig(config);
  ScriptClient& c = *rig.client;
  // There is no dialling on a direct link: the service sends its page, which begins with a form
  // feed, without being called.
  ASSERT_TRUE(c.WaitFor("\x0c", kSecond));
  c.Send("MIRVO*TLV\x13\x41");
  ASSERT_TRUE(c.WaitFor("!TLV1!\r"));
  c.Send(c.LoginMessage("MIRVO", "jdupont", "s3cret"));
  ASSERT_TRUE(c.WaitFor("S@@1#"));
  c.Send("\x0eMC12\r");
  rig.clock.Advance(10'000);
  c.Send("\x13\x49");
  // `received` keeps everything read, including the form feed of the first page. Cleared so that
  // the wait below can only be met by a new page.
  c.received().clear();
  ASSERT_TRUE(c.WaitFor("\x0c", 2 * kSecond));
  EXPECT_EQ(rig.service->callsEnded(), 1);
  EXPECT_EQ(rig.service->phase(), Phase::Page);
}

TEST(InProcess, AttachesToAMemorySerialFactory) {
  platform::VirtualClock clock;
  InProcessService peer(MinitelConfigWith(Generated()), clock);
  platform::MemorySerialFactory factory;
  // The client's side is registered under a port name, so the code under test opens it as it would
  // open a real port. The script client below then uses the opened device and not the peer's end
  // directly.
  factory.Attach("COM1", &peer.clientEnd());
  platform::OpenRequest request;
  request.device = "COM1";
  platform::OpenResult opened = factory.Open(request);
  ASSERT_EQ(opened.status, platform::OpenResult::Status::Ok);
  // Takes the service's own profile, because both ends must agree on how bytes are coded on the
  // line.
  ScriptClient client(clock, *opened.device, peer.service().profile());
  ASSERT_TRUE(client.MinitelLogin("MIRVO", "jdupont", "s3cret"));
  EXPECT_EQ(client.Transfer(Request(RequestIdentification, {}), 255).endCode, 1);
  EXPECT_TRUE(peer.service().log().Contains("request: identification"));
}

TEST(Logs, AreMadeOnlyWhereTheyGo) {
  struct Case {
    const char* what;
    bool keep;
    bool sink;
  };
  for (const Case& c :
       {Case{"kept", true, false}, Case{"written", false, true}, Case{"nowhere", false, false}}) {
    SCOPED_TRACE(c.what);
    Rig rig(MinitelConfigWith(Generated()));
    std::vector<std::string> written;
    // Set before the login, so that the whole call runs under the chosen combination of keeping
    // and passing on.
    rig.service->log().SetKeep(c.keep);
    if (c.sink) rig.service->log().SetSink([&](const LogEvent& e) { written.push_back(e.text); });
    EXPECT_EQ(rig.service->log().wanted(), c.keep || c.sink);
    ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
    EXPECT_EQ(rig.client->Transfer(Request(RequestIdentification, {}), 255).endCode, 1);
    // Contains searches the kept events only. In the "written" case the sink has seen the request,
    // yet the log itself must not find it.
    EXPECT_EQ(rig.service->log().Contains("request: identification"), c.keep);
    EXPECT_EQ(std::count(written.begin(), written.end(), "request: identification"),
              c.sink ? 1 : 0);
  }
}

struct EncodingCase {
  EncodingChoice choice;
  protocol::LinkProfile profile;
};

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

std::string EncodingName(const ::testing::TestParamInfo<EncodingCase>& info) {
  // Indexed by the value of EncodingChoice, so the names must stand in the order of the
  // enumerators. A new choice needs its name here too.
  static constexpr const char* kNames[] = {"Base125", "Literal", "Group", "Mix", "Cheapest"};
  const protocol::LinkProfile& p = info.param.profile;
  // Choice and profile together keep each name unique, as GoogleTest requires: Mix appears as both
  // MixSlow and MixFast.
  return std::string(kNames[static_cast<int>(info.param.choice)]) +
         (p.EightBitLink ? (p.EscapeControls ? "Photo" : "Fast") : "Slow");
}

TEST_P(Encodings, EveryEncodingDecodesOnItsProfile) {
  ServiceConfig config = MinitelConfigWith(Generated(9, 4, 3000, 9000));
  config.encoding.choice = GetParam().choice;
  config.profile = GetParam().profile;
  Rig rig(config);
  ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
  for (const auto& [id, e] : config.catalogue->entries()) {
    if (!(e.kind & kKindFile)) continue;
    const auto out =
        rig.client->Transfer(Request(RequestFolderOrFile, {id, 0}), protocol::StreamFile);
    ASSERT_EQ(out.endCode, 1);
    // The 9 must match the seed given to Generated above.
    EXPECT_EQ(out.bytes, Expected(e, 9, 0));
  }
  // The right bytes alone would not be enough, since a damaged frame can be resent and hide a
  // coding error. No frame may have been reported as faulty.
  EXPECT_TRUE(rig.client->errors.empty());
  if (GetParam().choice == EncodingChoice::Mix) {
    const CallSummary& s = rig.service->summary();
    // A mix that never used one of its encodings would still decode. The summary must therefore
    // show that three of them were in use.
    EXPECT_EQ(s.encodings.size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Encodings,
    ::testing::Values(EncodingCase{EncodingChoice::Base125, protocol::LinkProfile::Slow7Bit()},
                      EncodingCase{EncodingChoice::Literal, protocol::LinkProfile::Slow7Bit()},
                      EncodingCase{EncodingChoice::Group, protocol::LinkProfile::Slow7Bit()},
                      EncodingCase{EncodingChoice::Mix, protocol::LinkProfile::Slow7Bit()},
                      EncodingCase{EncodingChoice::Literal, protocol::LinkProfile::Photo8Bit()},
                      EncodingCase{EncodingChoice::Mix, protocol::LinkProfile::Fast8Bit()},
                      EncodingCase{EncodingChoice::Cheapest, protocol::LinkProfile::Slow7Bit()},
                      EncodingCase{EncodingChoice::Cheapest, protocol::LinkProfile::Fast8Bit()}),
    EncodingName);

// ---------------------------------------------------------------------------
// A directory tree that changes between two runs.

class ChangingTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tlvsvc.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Creates missing folders and replaces the content of an existing file in place. The file stays
  // the same one on disk and gets a new modification time.
  void Write(const std::string& rel, const std::string& content) {
    const auto p = std::filesystem::path(root_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  // An old modification time, as a file has that was not written just now.
  void Age(const std::string& rel) {
    // 800000000 seconds is a moment in 1995. A later write then differs clearly in time, however
    // coarse the file system's clock is.
    const timeval times[2] = {{800000000, 0}, {800000000, 0}};
    ::utimes((std::filesystem::path(root_) / rel).c_str(), times);
  }
  std::shared_ptr<const Catalogue> Load() {
    std::string error;
    // Each call reads the tree again. The stamp rises from 1 to 2 between two loads with changes
    // in between, so what the first load found carries over to the second.
    std::shared_ptr<const Catalogue> c = LoadDirectoryCatalogue(root_, "", &error);
    EXPECT_NE(c, nullptr) << error;
    return c;
  }
  std::string root_;
};

TEST_F(ChangingTree, NewsAndSinceAnswersFollowTheChanges) {
  Write("Docs/a.txt", "alpha");
  Write("Docs/b.txt", "beta");
  Write("Docs/b.txt.desc", "Bêta");
  Write("Jeux/c.zip", "PK");
  // Entry ids found in the first run and used again in the second, which relies on ids staying the
  // same between loads.
  uint32_t docs = 0, jeux = 0, aId = 0;
  {
    auto catalogue = Load();
    Rig rig(MinitelConfigWith(catalogue));
    ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
    const auto ident = rig.client->Transfer(Request(RequestIdentification, {}), 255);
    const Identification id = ParseIdentification(ident.identification);
    EXPECT_EQ(id.bankStamp, 1u);
    EXPECT_EQ(id.newsStamp, 1u);
    const auto top = rig.client->Transfer(Request(RequestFolderOrFile, {id.topId, 0}), 4);
    for (const DirEntry& e : ParseDirectory(top.bytes)) {
      // Names are served in upper case: the folder "Docs" is listed as "DOCS".
      if (e.name == "DOCS") docs = e.id;
      if (e.name == "JEUX") jeux = e.id;
    }
    ASSERT_NE(docs, 0u);
    const auto list = rig.client->Transfer(Request(RequestFolderOrFile, {docs, 0}), 4);
    const auto entries = ParseDirectory(list.bytes);
    // Three files lie in the folder, but b.txt.desc is the description of b.txt and gets no entry
    // of its own.
    ASSERT_EQ(entries.size(), 2u);
    for (const DirEntry& e : entries)
      if (e.name == "A") aId = e.id;
    const auto desc = rig.client->Transfer(
        Request(RequestDescription, {entries[0].name == "B" ? entries[0].id : entries[1].id}), 8);
    // The file holds UTF-8, while the client gets one byte for ê, 0x88 as in the DOS code page
    // 850. The escape ends there because t is not a hexadecimal digit.
    EXPECT_EQ(desc.bytes, "B\x88ta");
  }
  // One file goes and one comes in Docs, while b.txt and the folder Jeux stay as they were. The
  // second run must report just these two changes.
  std::filesystem::remove(std::filesystem::path(root_) / "Docs/a.txt");
  Write("Docs/d.txt", "delta");
  {
    auto catalogue = Load();
    Rig rig(MinitelConfigWith(catalogue));
    ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
    const auto ident = rig.client->Transfer(Request(RequestIdentification, {}), 255);
    const Identification id = ParseIdentification(ident.identification);
    EXPECT_EQ(id.bankStamp, 2u);
    EXPECT_EQ(id.newsStamp, 2u);
    // Asks which folders changed after stamp 1. Only Docs did, so Jeux must be missing from the
    // answer.
    const auto news = rig.client->Transfer(Request(RequestNews, {1}), 12);
    EXPECT_EQ(news.endCode, 1);
    EXPECT_EQ(ParseNews(news.bytes), std::vector<uint32_t>{docs});
    // For a folder the second value is a stamp and not a byte offset: 0 lists everything, 1 lists
    // what changed after stamp 1.
    const auto since = rig.client->Transfer(Request(RequestFolderOrFile, {docs, 1}), 4);
    const auto changes = ParseDirectory(since.bytes);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].id, aId);
    // A removed file is listed by id and the removed kind alone, in the short form. The client
    // needs no name to drop an entry it already has.
    EXPECT_FALSE(changes[0].full);
    EXPECT_EQ(changes[0].kind, kKindRemoved);
    EXPECT_TRUE(changes[1].full);
    EXPECT_EQ(changes[1].name, "D");
    const auto nothing = rig.client->Transfer(Request(RequestFolderOrFile, {jeux, 1}), 4);
    EXPECT_EQ(nothing.endCode, 1);
    // An unchanged folder gives a complete stream of 0 bytes. That tells the client that nothing
    // is new, which an abort would not.
    EXPECT_EQ(nothing.size, 0u);
    // The removed file is no longer served; asking for it is aborted.
    const auto gone = rig.client->Transfer(Request(RequestFolderOrFile, {aId, 0}), 0);
    EXPECT_EQ(gone.endCode, 3);
    EXPECT_TRUE(rig.service->log().Contains("request: entry " + std::to_string(aId) + " removed"));
    // Stamp 2 is the present state, so nothing can be newer and the answer is empty.
    const auto noNews = rig.client->Transfer(Request(RequestNews, {2}), 12);
    EXPECT_EQ(noNews.size, 0u);
    EXPECT_TRUE(rig.service->log().Contains("request: news since 1 (1 folders)"));
  }
}

TEST_F(ChangingTree, AFileRemovedWhileItIsServedStillGoesOutWhole) {
  std::string content;
  // The pattern repeats every 251 bytes, which does not divide the frame size, so a lost or
  // doubled frame shows up in the comparison.
  for (int i = 0; i < 5000; ++i) content.push_back(static_cast<char>(i * 7 % 251));
  Write("Docs/big.bin", content);
  auto catalogue = Load();
  Rig rig(MinitelConfigWith(catalogue));
  ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
  rig.client->Transfer(Request(RequestIdentification, {}), 255);
  uint32_t big = 0;
  for (const auto& [id, e] : catalogue->entries())
    if (e.FileName() == "BIG.BIN") big = id;
  ASSERT_NE(big, 0u);
  // The served file is held open from its first frame to its last.
  bool removed = false;
  // Set after the identification, so its first call comes with the first frame of the file, when
  // the stream is open and most of the 5000 bytes are unread.
  rig.client->onFrame = [&](int) {
    if (!removed) removed = std::filesystem::remove(std::filesystem::path(root_) / "Docs/big.bin");
  };
  const auto file = rig.client->Transfer(Request(RequestFolderOrFile, {big, 0}), 0);
  EXPECT_TRUE(removed);
  EXPECT_EQ(file.endCode, 1);
  EXPECT_EQ(file.bytes, content);
}


// A file changed while a call serves it: sent whole as it was when its
// stream opened, or aborted; never a mix of the two.
struct ChangeCase {
  const char* name;
  // Done to Docs/big.bin after the first data frame reached the client.
  void (*change)(const std::string& path);
  bool wholeOldContent;  // else aborted
};

class FileChangedWhileServed : public ChangingTree,
                               public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(FileChangedWhileServed, IsSentAsOpenedOrAborted) {
  std::string content;
  for (int i = 0; i < 5000; ++i) content.push_back(static_cast<char>(i * 7 % 251));
  Write("Docs/big.bin", content);
  // Without this, the file would be only moments old when the change comes, and the two
  // modification times could be hard to tell apart.
  Age("Docs/big.bin");
  auto catalogue = Load();
  Rig rig(MinitelConfigWith(catalogue));
  ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
  rig.client->Transfer(Request(RequestIdentification, {}), 255);
  uint32_t big = 0;
  for (const auto& [id, e] : catalogue->entries())
    if (e.FileName() == "BIG.BIN") big = id;
  ASSERT_NE(big, 0u);
  const std::string path = root_ + "/Docs/big.bin";
  bool changed = false;
  // Runs for each frame, but the change must happen once only: a second truncation or rename would
  // make it a different case.
  rig.client->onFrame = [&](int) {
    if (changed) return;
    changed = true;
    GetParam().change(path);
  };
  const auto file = rig.client->Transfer(Request(RequestFolderOrFile, {big, 0}), 0);
  EXPECT_TRUE(changed);
  if (GetParam().wholeOldContent) {
    EXPECT_EQ(file.endCode, 1);
    // Compared with the old content, because the new file has the same length and the size alone
    // would not show which of the two was sent.
    EXPECT_EQ(file.bytes, content);
  } else {
    EXPECT_EQ(file.endCode, 3);
    EXPECT_LT(file.bytes.size(), content.size());
    // The bytes sent before the abort must all be old ones. A single new byte among them would be
    // the mix that must not happen.
    EXPECT_EQ(file.bytes, content.substr(0, file.bytes.size()));
    EXPECT_TRUE(rig.service->log().Contains("stream aborted: file changed while sent: BIG.BIN"))
        << rig.service->log().Text();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FileChangedWhileServed,
    ::testing::Values(
        ChangeCase{"RenamedOver",
                   [](const std::string& path) {
                     // Written under another name and then renamed, so big.bin becomes a different
                     // file on disk. The handle the service holds still reads the old one, which
                     // is why the old content arrives whole.
                     std::ofstream(path + ".new", std::ios::binary) << std::string(5000, 'N');
                     std::filesystem::rename(path + ".new", path);
                   },
                   true},
        ChangeCase{"WrittenOverInPlace",
                   [](const std::string& path) {
                     // Opened for reading and writing so that the file is not cut to nothing
                     // first. Bytes 4000 to 4099 change and the size stays 5000, so a check of the
                     // size alone would miss it.
                     std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
                     f.seekp(4000);
                     f << std::string(100, 'X');
                   },
                   false},
        ChangeCase{"Truncated",
                   [](const std::string& path) { std::filesystem::resize_file(path, 3000); },
                   false}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST_F(ChangingTree, AFileReplacedBeforeItsRequestIsAbortedNotSentUnderItsOldSize) {
  Write("Docs/big.bin", std::string(5000, 'o'));
  Age("Docs/big.bin");
  auto catalogue = Load();
  Rig rig(MinitelConfigWith(catalogue));
  ASSERT_TRUE(rig.client->MinitelLogin("MIRVO", "jdupont", "s3cret"));
  rig.client->Transfer(Request(RequestIdentification, {}), 255);
  uint32_t big = 0;
  for (const auto& [id, e] : catalogue->entries())
    if (e.FileName() == "BIG.BIN") big = id;
  // The catalogue was loaded with 5000 bytes and the file now has 7000. Serving it would announce
  // a size that no longer fits the content.
  Write("Docs/big.bin", std::string(7000, 'n'));
  const auto file = rig.client->Transfer(Request(RequestFolderOrFile, {big, 0}), 0);
  EXPECT_EQ(file.endCode, 3);
  // The change is noticed when the file is asked for, before any data goes out. In the cases above
  // the stream was already open, so part of the file could arrive first.
  EXPECT_TRUE(file.bytes.empty());
  EXPECT_TRUE(rig.service->log().Contains("file changed since the call began: BIG.BIN"))
      << rig.service->log().Text();
}

}  // namespace
}  // namespace talvoret::service::testing
