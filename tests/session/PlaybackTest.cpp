// The Play and Stop commands that the window and the command line share,
// playing files through the private JACK server's dummy device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "MessageBoxes.h"
#include "Playback.h"
#include "TestSupport.h"
#include "streams/FileStream.h"

namespace tolmira {
namespace {

using devicetest::WaitFor;
using testing::ElementsAre;
using testsupport::Bytes;
using testsupport::ByteWriter;
using testsupport::TempDir;
using testsupport::WriteFile;

constexpr uint8_t kRate36000 = testsupport::kFZRate36000;
constexpr uint8_t kNoRate = 3;

// A bank dump of voices of these lengths and rate codes; each sample's low
// byte counts on through the bank.
Bytes Bank(const std::vector<uint32_t>& samples, const std::vector<uint8_t>& rateCodes) {
  std::vector<Bytes> voices;
  uint32_t counted = 0;
  for (uint32_t length : samples) {
    ByteWriter voice;
    for (uint32_t s = 0; s < length; ++s, ++counted)
      voice.U8(static_cast<uint8_t>(counted)).U8(0x10);
    voices.push_back(voice.Get());
  }
  return testsupport::FZBankFile(voices, rateCodes);
}

// A 16-bit PCM file whose header claims these bytes per second.
Bytes Wav(uint16_t channels, uint32_t rate, uint32_t avgBytes, uint32_t dataBytes) {
  return testsupport::WavFile(1, channels, rate, 16, testsupport::Pattern(dataBytes), avgBytes);
}

// The hooks of a playback as lines: "menu P S item I", "status T", "error T",
// the kind of each error, and the byte count of each item when its status is
// cleared.
struct TRecordedPlayback {
  TRecordedPlayback() {
    playback.OnUpdatePlayMenu = [this](bool play, bool stop) {
      TAudio* source = playback.AudioSource();
      Log("menu " + std::to_string(play) + " " + std::to_string(stop) + " item " +
          std::to_string(source ? source->ItemIndex() : -1));
      if (stop) ++started;
    };
    playback.OnStatusText = [this](const std::string& text) {
      Log("status " + text);
      if (text.empty()) itemBytes.push_back(playback.PlayedBytes());
    };
    playback.OnError = [this](const TSessionError& error) {
      Log("error " + error.Text);
      errorKinds.push_back(error.Kind);
    };
  }
  // Consecutive repeats (one status per buffer) count once.
  void Log(const std::string& line) {
    if (events.empty() || events.back() != line) events.push_back(line);
  }
  bool Finished() { return playback.State() == asClosed && playback.AudioSource()->IsClosed(); }
  bool WaitFinished() {
    return WaitFor([&] { return Finished(); }, 30000);
  }

  TPlayback playback;
  std::vector<std::string> events;
  std::vector<TSessionErrorKind> errorKinds;
  std::vector<uint32_t> itemBytes;
  int started = 0;
};

class PlaybackTest : public testing::Test {
 protected:
  std::string File(const std::string& name, const Bytes& bytes) {
    const std::string path = dir_.File(name);
    WriteFile(path, bytes);
    return path;
  }
  // Voices of 1.2 s, 0.3 s and 0.5 s at 36000 Hz.
  std::string ThreeVoices() {
    return File("three.fzb", Bank({43200, 10800, 18000}, {kRate36000, kRate36000, kRate36000}));
  }

 private:
  TempDir dir_;
};

TEST_F(PlaybackTest, BankPlaysVoiceAfterVoiceWithTheTimeStartingAgain) {
  TRecordedPlayback recorded;
  recorded.playback.Play(ThreeVoices());
  ASSERT_TRUE(recorded.WaitFinished());
  EXPECT_THAT(recorded.events, ElementsAre("menu 0 1 item 0", "status Playing [00:00]",
                                           "status Playing [00:01]", "status ", "menu 0 1 item 1",
                                           "status Playing [00:00]", "status ", "menu 0 1 item 2",
                                           "status Playing [00:00]", "menu 1 0 item 0", "status "));
  // Every byte of each voice was handed back, counted from 0 for each.
  EXPECT_THAT(recorded.itemBytes, ElementsAre(86400u, 21600u, 36000u));
}

TEST_F(PlaybackTest, StopDuringTheSecondVoiceEndsThePlayback) {
  TRecordedPlayback recorded;
  recorded.playback.Play(ThreeVoices());
  ASSERT_TRUE(WaitFor([&] { return recorded.started == 2; }));
  recorded.playback.Stop();
  ASSERT_TRUE(recorded.WaitFinished());
  EXPECT_EQ(recorded.started, 2);
  EXPECT_EQ(recorded.events.end()[-2], "menu 1 0 item 0");
  EXPECT_EQ(recorded.events.back(), "status ");
}

TEST_F(PlaybackTest, StopBetweenTwoVoicesIsNotForgotten) {
  TRecordedPlayback recorded;
  recorded.playback.OnStatusText = [&](const std::string& text) {
    if (text.empty() && recorded.started == 1) recorded.playback.Stop();
  };
  recorded.playback.Play(ThreeVoices());
  ASSERT_TRUE(recorded.WaitFinished());
  EXPECT_EQ(recorded.started, 1);
  EXPECT_EQ(recorded.events.back(), "menu 1 0 item 0");
}

TEST_F(PlaybackTest, StopWhileNothingPlaysOnlySetsTheRequest) {
  TRecordedPlayback recorded;
  recorded.playback.Stop();
  EXPECT_TRUE(recorded.playback.StopRequested());
  EXPECT_EQ(recorded.playback.State(), asClosed);
  EXPECT_TRUE(recorded.events.empty());
  recorded.playback.Play(File("half.wav", Wav(2, 48000, 192000, 96000)));
  EXPECT_FALSE(recorded.playback.StopRequested());
  ASSERT_TRUE(recorded.WaitFinished());
  EXPECT_THAT(recorded.itemBytes, ElementsAre(96000u));
}

TEST_F(PlaybackTest, PlayWhilePlayingStopsTheFileAndPlaysTheNewOne) {
  TRecordedPlayback recorded;
  recorded.playback.Play(ThreeVoices());
  ASSERT_TRUE(WaitFor([&] { return recorded.playback.PlayedBytes() > 0; }));
  recorded.playback.Play(File("half.wav", Wav(1, 44100, 88200, 44100)));
  ASSERT_TRUE(recorded.WaitFinished());
  EXPECT_EQ(recorded.started, 2);
  EXPECT_EQ(std::count(recorded.events.begin(), recorded.events.end(), "menu 0 1 item 1"), 0);
  EXPECT_EQ(recorded.itemBytes.back(), 44100u);
}

TEST_F(PlaybackTest, NextVoicePostedBeforeAnotherPlayStartsNothing) {
  TRecordedPlayback recorded;
  const std::string unplayableFirst = File("first.fzb", Bank({3600, 3600}, {kNoRate, kRate36000}));
  // Play between two voices, of a file whose first voice cannot play: the
  // next voice of the bank, already posted, must not start the second voice
  // of the new file either.
  recorded.playback.OnStatusText = [&](const std::string& text) {
    if (text.empty() && recorded.started == 1) recorded.playback.Play(unplayableFirst);
  };
  recorded.playback.Play(ThreeVoices());
  ASSERT_TRUE(
      WaitFor([&] { return !recorded.events.empty() && recorded.events.back()[0] == 'e'; }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(recorded.started, 1);
  EXPECT_EQ(recorded.playback.State(), asClosed);
}

TEST_F(PlaybackTest, NextVoiceThatCannotStartEndsThePlayback) {
  TRecordedPlayback recorded;
  recorded.playback.Play(
      File("bad.fzb", Bank({3600, 3600, 3600}, {kRate36000, kNoRate, kRate36000})));
  ASSERT_TRUE(recorded.WaitFinished()) << testing::PrintToString(recorded.events);
  EXPECT_EQ(recorded.started, 1);
  ASSERT_GE(recorded.events.size(), 2u);
  EXPECT_THAT(recorded.events.end()[-2], testing::StartsWith("error The wave format"));
  EXPECT_EQ(recorded.errorKinds, std::vector{TSessionErrorKind::Device});
  EXPECT_EQ(recorded.events.back(), "menu 1 0 item 0");
}

TEST_F(PlaybackTest, FileItsStreamRejectsIsNotSupported) {
  TRecordedPlayback recorded;
  recorded.playback.Play(File("junk.wav", Bytes(100, 0x55)));
  EXPECT_THAT(recorded.events, ElementsAre("error Format not supported"));
  EXPECT_EQ(recorded.errorKinds, std::vector{TSessionErrorKind::FormatNotSupported});
  EXPECT_TRUE(recorded.playback.AudioSource()->IsClosed());

  // Without a hook the text goes to the error box.
  std::vector<TMessageBox> boxes;
  ScopedMessageBoxHandler handler([&](const TMessageBox& box) {
    boxes.push_back(box);
    return TBoxAnswer::Ok;
  });
  TPlayback bare;
  bare.Play(File("junk.fzv", Bytes(2000, 0)));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Caption, "Error");
  EXPECT_EQ(boxes[0].Text, "Format not supported");

  EXPECT_THROW(bare.Play(File("here.wav", {}) + ".gone/there.wav"), ECoreError);
}

// The player's internal error (here Open before any format) is a plain box
// of its own, also when the owner takes the other errors.
TEST_F(PlaybackTest, APlayersInternalErrorShowsItsOwnBox) {
  std::vector<TMessageBox> boxes;
  ScopedMessageBoxHandler handler([&](const TMessageBox& box) {
    boxes.push_back(box);
    return TBoxAnswer::Ok;
  });
  TRecordedPlayback recorded;
  EXPECT_FALSE(recorded.playback.AudioOut()->Open());
  EXPECT_TRUE(recorded.events.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Kind, TMessageBoxKind::mbkMessage);
  EXPECT_EQ(boxes[0].Caption, "TAudioOut internal error");
  EXPECT_EQ(boxes[0].Text, "InitFormat not called or call failed!");
}

TEST_F(PlaybackTest, ByteRateZeroShowsPlayingWithoutATime) {
  TRecordedPlayback recorded;
  recorded.playback.Play(File("norate.wav", Wav(1, 8000, 0, 8000)));
  ASSERT_TRUE(recorded.WaitFinished());
  EXPECT_THAT(recorded.events,
              ElementsAre("menu 0 1 item 0", "status Playing...", "menu 1 0 item 0", "status "));
  EXPECT_THAT(recorded.itemBytes, ElementsAre(0u));
}

TEST(PlaybackText, ElapsedTimeInMinutesAndSeconds) {
  constexpr uint32_t kCd = 176400;  // 44100 Hz, 16-bit stereo
  struct Case {
    uint32_t bytes;
    uint32_t rate;
    const char* text;
  } const cases[] = {
      {0, kCd, "Playing [00:00]"},
      {10583999, kCd, "Playing [00:59]"},
      {10584000, kCd, "Playing [01:00]"},
      {61 * kCd, kCd, "Playing [01:01]"},
      {6000 * kCd, kCd, "Playing [100:00]"},
      {0xFFFFFFFFu, 1, "Playing [71582788:15]"},
      {12345, 0, "Playing..."},
  };
  for (const Case& c : cases) EXPECT_EQ(TPlayback::ElapsedText(c.bytes, c.rate), c.text);
}

// Counts the next-item events that reach the playback.
class TNextItemCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == TPlayback::kPlayNextEvent) ++Count;
    return false;
  }
  int Count = 0;
};

TEST_F(PlaybackTest, NothingStartsOnceShutDown) {
  TRecordedPlayback recorded;
  TNextItemCounter counter;
  recorded.playback.installEventFilter(&counter);
  recorded.playback.Play(ThreeVoices());
  ASSERT_TRUE(WaitFor([&] { return recorded.playback.PlayedBytes() > 0; }));
  recorded.playback.Shutdown();
  EXPECT_EQ(recorded.playback.AudioOut(), nullptr);
  EXPECT_EQ(recorded.playback.AudioSource(), nullptr);
  const std::vector<std::string> atShutdown = recorded.events;
  // The first voice's close posted the next one; it arrives and does nothing.
  ASSERT_TRUE(WaitFor([&] { return counter.Count == 1; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(recorded.events, atShutdown);
  EXPECT_EQ(recorded.started, 1);
  EXPECT_EQ(recorded.playback.State(), asClosed);
  recorded.playback.Play(ThreeVoices());
  EXPECT_EQ(recorded.events, atShutdown);
}

}  // namespace
}  // namespace tolmira
