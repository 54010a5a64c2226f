// SPDX-License-Identifier: GPL-3.0-or-later
// Whole files through the receive loop from a server that keeps its own
// window, answers acknowledgements, retransmission requests and polls, and
// whose line adds noise, lost characters, lost frames and stray frame
// starts. Every encoding on every link profile.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "receive_harness.h"

namespace talvoret::receive::receive_test {
namespace {

enum class Impairment { Noise, LostCharacter, LostFrame, StrayStart };

// The server's half of a file transfer.
class WindowServer final : public platform::VirtualActor {
 public:
  WindowServer(platform::MemoryLine::End& end, const protocol::LinkProfile& profile,
               protocol::FrameEncoding encoding, uint32_t seed)
      : end_(end), profile_(profile), make_(profile, encoding), random_(seed) {}

  // The file that the next file request brings, from channel `channel`.
  void Offer(Bytes file, int channel) {
    file_ = std::move(file);
    channel_ = channel;
  }
  // Damage to do, one kind per transmission, at transmissions counted from
  // the next request.
  void Plan(std::vector<Impairment> impairments) { plan_ = std::move(impairments); }

  void Run(int64_t) override {
    uint8_t buffer[256];
    for (int n; (n = end_.Read(buffer, sizeof buffer)) > 0;) {
      for (int i = 0; i < n; ++i) {
        if (buffer[i] != '\r') {
          heard_.push_back(static_cast<char>(buffer[i]));
          continue;
        }
        Handle(heard_);
        heard_.clear();
      }
    }
    SendWhatTheWindowAllows();
  }
  int64_t NextWakeMicros() override { return std::numeric_limits<int64_t>::max(); }

  // Frames of the last file that the encoder wrote in `encoding`.
  int FramesIn(protocol::FrameEncoding encoding) const {
    return modeCounts_[static_cast<size_t>(encoding)];
  }
  int frameCount() const { return static_cast<int>(frames_.size()); }
  int transmissions() const { return transmissions_; }
  int damaged() const { return damaged_; }
  int nextSlot() const { return slot_; }

 private:
  struct Outgoing {
    int slot;
    Bytes wire;
    bool acknowledged = false;
  };

  void Handle(const Bytes& line) {
    if (line.empty()) return;
    const uint8_t code = static_cast<uint8_t>(line.back());
    if (line.size() == 1 && code == '@') {
      ResendUnacknowledged();
    } else if (line.size() == 1 && code >= 0x20 && code <= 0x2F) {
      if (Outgoing* frame = Find(code & 0x0F)) Transmit(*frame);
    } else if (line.size() == 1 && code >= 0x30 && code <= 0x3F) {
      if (Outgoing* frame = Find(code & 0x0F)) frame->acknowledged = true;
    } else if (line.size() == 1 && code >= 0x70 && code <= 0x73) {
      // Group acknowledgements repeat what the single ones said.
    } else if (code >= 0x60) {
      if (line == request_ && base_ < frames_.size()) {
        ResendUnacknowledged();  // the same request again: still on it
      } else if ((code & 0x1C) == protocol::RequestFolderOrFile) {
        request_ = line;
        StartFile();
      }
    }
  }

  void StartFile() {
    frames_.clear();
    base_ = next_ = 0;
    transmissions_ = damaged_ = 0;
    modeCounts_ = {};
    const size_t frameLength = profile_.DefaultFrameLength;
    const Bytes head = Bytes(1, static_cast<char>(protocol::StreamFile | channel_)) +
                       Packed(static_cast<uint32_t>(file_.size()));
    const size_t first = std::min(file_.size(), frameLength - head.size());
    Add(make_.Control(slot_, head + file_.substr(0, first)));
    for (size_t at = first; at < file_.size(); at += frameLength)
      Add(make_.Data(slot_, channel_, file_.substr(at, frameLength)));
    Add(make_.Close(slot_, channel_));
  }

  void Add(Bytes wire) {
    ++modeCounts_[static_cast<size_t>(ModeOf(wire))];
    frames_.push_back({slot_, std::move(wire)});
    slot_ = (slot_ + 1) % kSlotCount;
  }

  Outgoing* Find(int slot) {
    for (size_t i = base_; i < next_; ++i)
      if (frames_[i].slot == slot) return &frames_[i];
    return nullptr;
  }

  void ResendUnacknowledged() {
    for (size_t i = base_; i < next_; ++i)
      if (!frames_[i].acknowledged) Transmit(frames_[i]);
  }

  void SendWhatTheWindowAllows() {
    while (base_ < next_ && frames_[base_].acknowledged) ++base_;
    while (next_ < frames_.size() && next_ < base_ + kWindowSize) Transmit(frames_[next_++]);
  }

  // Characters a damage may touch: after the header, up to the checksum.
  static size_t HeaderLength(const Bytes& wire) { return wire[1] == 0x06 ? 5 : 2; }

  // The mode marker, when there is one, is the first data character.
  static protocol::FrameEncoding ModeOf(const Bytes& wire) {
    const uint8_t marker = static_cast<uint8_t>(wire[HeaderLength(wire)]);
    if (marker == 0x4D || marker == 0x4E) return protocol::FrameEncoding::Literal;
    if (marker >= 0x4F) return protocol::FrameEncoding::Group;
    return protocol::FrameEncoding::Base125;
  }

  void Transmit(const Outgoing& frame) {
    Bytes wire = frame.wire;
    const int index = transmissions_++;
    // Every fifteenth transmission from the tenth is damaged, as planned.
    if (index >= 10 && index % 15 == 10 && static_cast<size_t>(damaged_) < plan_.size()) {
      const Impairment what = plan_[static_cast<size_t>(damaged_++)];
      const size_t from = HeaderLength(wire);
      if (wire.size() < from + 3) return Transmit(frame);
      const size_t at = from + random_() % (wire.size() - from - 2);
      switch (what) {
        case Impairment::Noise: {
          const char was = wire[at];
          do wire[at] = static_cast<char>(0x20 + random_() % 0x60);
          while (wire[at] == was);
          break;
        }
        case Impairment::LostCharacter:
          wire.erase(at, 1);
          break;
        case Impairment::LostFrame:
          wire.clear();
          break;
        case Impairment::StrayStart:
          wire.insert(at, 1, '\x04');
          break;
      }
    }
    end_.Write(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
  }

  platform::MemoryLine::End& end_;
  protocol::LinkProfile profile_;
  FrameMaker make_;
  std::mt19937 random_;
  Bytes heard_;
  Bytes request_;
  Bytes file_;
  int channel_ = 0;
  std::vector<Impairment> plan_;
  std::vector<Outgoing> frames_;
  size_t base_ = 0;  // first frame not acknowledged
  size_t next_ = 0;  // first frame never sent
  int slot_ = 0;     // numbering goes on across transfers, as the client's
  int transmissions_ = 0;
  int damaged_ = 0;
  std::array<int, 3> modeCounts_{};
};

// Every byte value occurs, but those the dense encodings must escape are
// rare enough for a frame's escape list.
Bytes RandomFile(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes file(size, '\0');
  for (char& c : file) {
    uint8_t byte = static_cast<uint8_t>(random() & 0xFF);
    const uint8_t low = byte & 0x7F;
    const bool escaped = low == 0x04 || low == 0x05 || low == 0x1B || low == 0x1D || low == 0x1E;
    if (escaped && random() % 8 != 0) byte ^= 0x40;
    c = static_cast<char>(byte);
  }
  return file;
}

struct LinkCase {
  const char* name;
  protocol::LinkProfile profile;
  protocol::FrameEncoding encoding;
};

class ReceiveTransferTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ReceiveTransferTest, FilesArriveByteIdenticalThroughADamagedLine) {
  const LinkCase& c = GetParam();
  ReceiveRig rig(c.profile);
  rig.clock.RemoveActor(&rig.server);
  WindowServer server(rig.line.server(), c.profile, c.encoding, 20261222);
  rig.clock.AddActor(&server);

  const Bytes first = RandomFile(300 * 1024 + 77, 1);
  const Bytes second = RandomFile(50 * 1024 + 3, 2);
  using I = Impairment;
  const std::vector<Impairment> plan{I::Noise, I::LostCharacter, I::StrayStart, I::LostFrame,
                                     I::Noise, I::LostCharacter, I::StrayStart};

  server.Offer(first, 2);
  server.Plan(plan);
  rig.sink.bytes.clear();
  rig.loop.SendRequest(protocol::RequestFolderOrFile, 0, protocol::BuildRequestArgument({41, 0}));
  EXPECT_EQ(rig.loop.ReceiveTransfer("GROS.ZIP", protocol::StreamFile), TransferCompleted);
  EXPECT_EQ(server.damaged(), static_cast<int>(plan.size()));
  // The encoding asked for, not a fallback, carried the file.
  EXPECT_GE(server.FramesIn(c.encoding) * 10, server.frameCount() * 9);
  EXPECT_TRUE(rig.sink.bytes == first)
      << "received " << rig.sink.bytes.size() << " of " << first.size() << " bytes";
  EXPECT_FALSE(rig.ui.errors.empty());
  EXPECT_TRUE(rig.ui.messages.empty());
  EXPECT_EQ(rig.ui.progressTitle, "Réception de GROS.ZIP");

  // A second file on the same connection: the numbering goes on.
  EXPECT_EQ(rig.loop.window().nextSlot(), server.nextSlot());
  server.Offer(second, 0);
  server.Plan({I::StrayStart, I::Noise});
  rig.sink.bytes.clear();
  rig.loop.SendRequest(protocol::RequestFolderOrFile, 0, protocol::BuildRequestArgument({42, 0}));
  EXPECT_EQ(rig.loop.ReceiveTransfer("PETIT.ZIP", protocol::StreamFile), TransferCompleted);
  EXPECT_TRUE(rig.sink.bytes == second);
  EXPECT_EQ(rig.sink.closes, 2);

  rig.clock.RemoveActor(&server);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ReceiveTransferTest,
    ::testing::Values(LinkCase{"Slow7BitBase125", protocol::LinkProfile::Slow7Bit(),
                               protocol::FrameEncoding::Base125},
                      LinkCase{"Slow7BitLiteral", protocol::LinkProfile::Slow7Bit(),
                               protocol::FrameEncoding::Literal},
                      LinkCase{"Slow7BitGroup", protocol::LinkProfile::Slow7Bit(),
                               protocol::FrameEncoding::Group},
                      LinkCase{"Photo8BitBase125", protocol::LinkProfile::Photo8Bit(),
                               protocol::FrameEncoding::Base125},
                      LinkCase{"Photo8BitLiteral", protocol::LinkProfile::Photo8Bit(),
                               protocol::FrameEncoding::Literal},
                      LinkCase{"Photo8BitGroup", protocol::LinkProfile::Photo8Bit(),
                               protocol::FrameEncoding::Group},
                      LinkCase{"Fast8BitBase125", protocol::LinkProfile::Fast8Bit(),
                               protocol::FrameEncoding::Base125},
                      LinkCase{"Fast8BitLiteral", protocol::LinkProfile::Fast8Bit(),
                               protocol::FrameEncoding::Literal},
                      LinkCase{"Fast8BitGroup", protocol::LinkProfile::Fast8Bit(),
                               protocol::FrameEncoding::Group}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talvoret::receive::receive_test
