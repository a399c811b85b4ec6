/*
 * Plays files through the real window and its event loop and checks what the user would see: the
 * items heard, the status texts, the enabled menu commands and the message boxes. The fixture
 * listens to the status bar from the start, and WatchUntilEnded polls the playback while the event
 * loop runs; between them they fill the records that the tests compare at the end. A test writes
 * its files first, then opens the folder, selects a file and starts it by menu, key or mouse.
 * Playback goes on only while events are processed, so the tests wait with WaitFor or QTest::qWait
 * and do not block.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTest>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "Playback.h"
#include "PropertiesDialog.h"
#include "WaveformView.h"
#include "WindowFixture.h"

namespace tolmira {
namespace {

using guitest::Action;
using guitest::TBoxes;
using guitest::WaitFor;

// Play and Stop in the window, on the JACK server's dummy sound card.
class WindowPlaybackTest : public guitest::TWindowTest {
 protected:
  // The listener is connected after the base class has set up and before a test body runs, so the
  // first text of a playback is already recorded.
  void SetUp() override {
    TWindowTest::SetUp();
    connect();
  }
  void connect() {
    // Qt emits messageChanged with an empty text too, when a message is cleared. Those go into
    // statusTexts, as they mark where one item ends, but take no menu sample, because Play may
    // rightly be enabled by then.
    QObject::connect(window.statusBar(), &QStatusBar::messageChanged, [this](const QString& text) {
      statusTexts.push_back(text.toStdString());
      if (!text.isEmpty()) menuWhilePlaying.push_back({PlayEnabled(), StopEnabled()});
    });
  }
  TPlayback& Playback() { return *window.Playback(); }
  bool Playing() { return Playback().State() == asPlaying; }
  int Item() { return Playback().AudioSource()->ItemIndex(); }
  // Needs an audio source. Once the window has been closed AudioSource() is null, which is why the
  // closing test asks State() and not this.
  bool Ended() { return Playback().State() == asClosed && Playback().AudioSource()->IsClosed(); }
  bool PlayEnabled() { return Action(window, "Play1")->isEnabled(); }
  bool StopEnabled() { return Action(window, "Stop1")->isEnabled(); }

  // Runs the event loop until the playback has ended, noting each item that
  // played.
  void WatchUntilEnded() {
    // Start the playback before calling this: one that is closed satisfies the wait at once. An
    // index is noted only when it differs from the last one, so polls that see 0, 0, 1, 1, 2 leave
    // {0, 1, 2}. A failed ASSERT here leaves only this helper, not the test that called it.
    ASSERT_TRUE(WaitFor([this] {
      if (Playing() && (itemsPlayed.empty() || itemsPlayed.back() != Item()))
        itemsPlayed.push_back(Item());
      return Ended();
    }));
  }

  // The status texts of each item: the texts between two empty ones.
  std::vector<std::vector<std::string>> StatusTextsPerItem() const {
    // Begins with one open group, and each empty text opens another. "a", "b", "", "c", "" gives
    // {a, b}, {c} and an empty last group, which is dropped below. With no texts at all the result
    // is empty, so callers check that before they use front().
    std::vector<std::vector<std::string>> items(1);
    for (const std::string& text : statusTexts) {
      if (text.empty())
        items.emplace_back();
      else
        items.back().push_back(text);
    }
    if (items.back().empty()) items.pop_back();
    return items;
  }

  // Indexes from 0 in the order heard, without immediate repeats.
  std::vector<int> itemsPlayed;
  // Play and Stop each time the elapsed time was shown.
  std::vector<std::pair<bool, bool>> menuWhilePlaying;
  // The empty texts are kept here, since StatusTextsPerItem splits at them.
  std::vector<std::string> statusTexts;
};

TEST_F(WindowPlaybackTest, ABankPlaysVoiceAfterVoiceWithTheElapsedTimeOfEach) {
  testsupport::WriteFZBank(dir.File("bank.fzb"), 3, 9000);
  OpenTestFolder();
  Select("bank.fzb");
  EXPECT_TRUE(PlayEnabled());
  EXPECT_FALSE(StopEnabled());

  QTest::keyClick(&window, Qt::Key_P);
  WatchUntilEnded();
  EXPECT_EQ(itemsPlayed, (std::vector<int>{0, 1, 2}));
  // Without an entry the loop below would check nothing and pass.
  ASSERT_FALSE(menuWhilePlaying.empty());
  for (const auto& [play, stop] : menuWhilePlaying) {
    EXPECT_FALSE(play);
    EXPECT_TRUE(stop);
  }
  const auto texts = StatusTextsPerItem();
  ASSERT_EQ(texts.size(), 3u);
  for (size_t voice = 0; voice < texts.size(); ++voice) {
    ASSERT_FALSE(texts[voice].empty());
    // The item index counts from 0 and the text from 1: index 0 shows "Voice 1 of 3 [00:00]". Only
    // the front text is compared, as a voice may show its time more than once.
    EXPECT_EQ(texts[voice].front(), "Voice " + std::to_string(voice + 1) + " of 3 [00:00]");
  }
  EXPECT_EQ(window.statusBar()->currentMessage(), "");
  EXPECT_TRUE(PlayEnabled());
  EXPECT_FALSE(StopEnabled());
}

// Only a file of more than one voice counts them; its time runs on as before.
TEST_F(WindowPlaybackTest, OneVoiceOrAWaveIsPlayingAndEachVoiceOfMoreShowsItsTime) {
  testsupport::WriteFZBank(dir.File("one.fzb"), 1, 9000);
  // 4410 at 44100 a second is at most 0.1 s, so the time stays at [00:00].
  testsupport::WritePatternWav(dir.File("tone.wav"), 2, 44100, 16, 4410);
  // 1.2 s for the first voice.
  testsupport::WriteFZBank(dir.File("two.fzb"), 2, 43200);
  OpenTestFolder();
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"one.fzb", {"Playing [00:00]"}},
      {"tone.wav", {"Playing [00:00]"}},
      {"two.fzb", {"Voice 1 of 2 [00:00]", "Voice 1 of 2 [00:01]"}}};
  for (const auto& [file, firstTexts] : cases) {
    SCOPED_TRACE(file);
    // The listener has been adding texts since the fixture was set up. Without this, front() below
    // would still be the first item of the first case.
    statusTexts.clear();
    Select(file);
    Action(window, "Play1")->trigger();
    // WatchUntilEnded would return at once for a playback that has not begun, so the start is
    // awaited first.
    ASSERT_TRUE(WaitFor([this] { return Playing(); }));
    WatchUntilEnded();
    const auto texts = StatusTextsPerItem();
    ASSERT_FALSE(texts.empty());
    // Repeats in a row are dropped: [00:00], [00:00], [00:01] becomes two entries. How often the
    // time is refreshed then does not matter.
    std::vector<std::string> distinct;
    for (const std::string& text : texts.front())
      if (distinct.empty() || distinct.back() != text) distinct.push_back(text);
    EXPECT_EQ(distinct, firstTexts);
  }
}

TEST_F(WindowPlaybackTest, StopDuringTheSecondVoiceEndsThePlayback) {
  testsupport::WriteFZBank(dir.File("bank.fzb"), 3, 36000);
  OpenTestFolder();
  Select("bank.fzb");
  Action(window, "Play1")->trigger();
  // Item 1 is the second voice. Stopping there leaves a third voice that could wrongly be started.
  ASSERT_TRUE(WaitFor([this] { return Playing() && Item() == 1; }));

  // Play is off while a file plays: its key does not start the file again.
  QTest::keyClick(&window, Qt::Key_P);
  // Had the key started the file again, the item would be back at 0.
  EXPECT_EQ(Item(), 1);
  QTest::keyClick(&window, Qt::Key_S);
  WatchUntilEnded();
  // The event loop runs on for a while, so that a start of the next voice still in the queue would
  // show in the checks below.
  QTest::qWait(300);
  EXPECT_EQ(Playback().State(), asClosed);
  EXPECT_TRUE(Playback().AudioSource()->IsClosed()) << "the third voice was started";
  EXPECT_TRUE(PlayEnabled());
  EXPECT_FALSE(StopEnabled());
}

TEST_F(WindowPlaybackTest, SpaceAndDoubleClickPlayWhenClosedAndStopWhilePlaying) {
  // Ten seconds of sound, so an end seen in this test comes from the key or the mouse and not from
  // the end of the file.
  testsupport::WritePatternWav(dir.File("tone.wav"), 2, 44100, 16, 441000);
  OpenTestFolder();
  Select("tone.wav");
  Files().setFocus();

  QTest::keyClick(&Files(), Qt::Key_Space);
  ASSERT_TRUE(WaitFor([this] { return Playing(); }));
  QTest::keyClick(&Files(), Qt::Key_Space);
  ASSERT_TRUE(WaitFor([this] { return Ended(); }));
  QTest::keyClick(&Files(), Qt::Key_Space);
  ASSERT_TRUE(WaitFor([this] { return Playing(); }));

  // On the empty part of the list, below the one row.
  const QPoint belowTheRows(20, Files().viewport()->height() - 5);
  // Item views take their mouse events through the viewport, so the click goes there and not to
  // the list itself.
  QTest::mouseDClick(Files().viewport(), Qt::LeftButton, Qt::NoModifier, belowTheRows);
  ASSERT_TRUE(WaitFor([this] { return Ended(); }));

  // With no row selected a double click plays nothing.
  Files().clearSelection();
  QTest::mouseDClick(Files().viewport(), Qt::LeftButton, Qt::NoModifier, belowTheRows);
  // There is no event to wait for when nothing should happen, hence a fixed time.
  QTest::qWait(100);
  EXPECT_EQ(Playback().State(), asClosed);
}

// FZ sounds are Piano, Pad, Strings, Snare: the letters typed in the list
// find a file, and P and S play and stop from the rest of the window.
TEST_F(WindowPlaybackTest, LettersTypedInTheListFindAFileAndEnterPlaysIt) {
  for (const char* name : {"Pad.wav", "Piano.wav", "Snare.wav", "Strings.wav"})
    testsupport::WritePatternWav(dir.File(name), 1, 44100, 16, 441000);
  OpenTestFolder();
  Select("Pad.wav");
  Files().setFocus();
  // One letter would not do: "S" fits Snare.wav as well as Strings.wav.
  QTest::keyClicks(&Files(), "st");
  EXPECT_EQ(Files().currentItem(), Row("Strings.wav"));
  QTest::keyClick(&Files(), Qt::Key_Return);
  ASSERT_TRUE(WaitFor([this] { return Playing(); }));
  // The status bar names what plays, and its length.
  const auto* playing = guitest::Find<QLabel>(window, "lblPlaying");
  // The label may be filled after the state has changed to playing, so its text is awaited
  // separately.
  ASSERT_TRUE(WaitFor([&] { return !playing->text().isEmpty(); }));
  EXPECT_EQ(playing->text().toStdString(), "Strings.wav (00:10)");

  // Qt joins letters typed in quick succession into one search. After the pause "sn" begins a new
  // one and does not extend "st".
  QTest::qWait(1000);
  QTest::keyClicks(&Files(), "sn");
  EXPECT_EQ(Files().currentItem(), Row("Snare.wav"));
  EXPECT_TRUE(Playing()) << "S typed in the list stops nothing";
  auto& tree = *guitest::Find<QWidget>(window, "ShellTree");
  // With the focus out of the list, S is no longer a search letter and reaches the Stop command.
  tree.setFocus();
  QTest::keyClick(&tree, Qt::Key_S);
  ASSERT_TRUE(WaitFor([&] { return Ended() && playing->text().isEmpty(); }));
}

TEST_F(WindowPlaybackTest, PropertiesDuringPlaybackLeaveThePlaybackAlone) {
  testsupport::WriteFZBank(dir.File("bank.fzb"), 3, 9000);
  OpenTestFolder();
  Select("bank.fzb");
  // A second, independent reading of the same file gives the description that the dialog is
  // expected to show.
  TAudio reference;
  reference.Open(dir.File("bank.fzb"), nullptr);

  TBoxes boxes;
  Action(window, "Play1")->trigger();
  ASSERT_TRUE(WaitFor([this] { return Playing(); }));
  const auto dialog = [] {
    return qobject_cast<TPropertiesDialog*>(QApplication::activeModalWidget());
  };
  QString text;
  bool playingWithThePicture = false;
  // The step waits for the picture's peaks and so runs when the waveform is ready. Text and state
  // are copied inside it, because the dialog is gone once RunModal returns.
  const size_t taken = guitest::RunModal(
      [this] { Action(window, "Properties1")->trigger(); },
      {{[&] { return dialog() && guitest::Find<TWaveformView>(*dialog(), "Waveform")->HasPeaks(); },
        [&] {
          text = guitest::Find<QLabel>(*dialog(), "lblDescription")->text();
          playingWithThePicture = Playing();
          dialog()->accept();
        }}});
  ASSERT_EQ(taken, 1u);
  // The description separates its lines with '\r', the label with '\n'.
  EXPECT_EQ(text, QString::fromStdString(reference.Description()).replace('\r', '\n'));
  EXPECT_TRUE(playingWithThePicture);
  WatchUntilEnded();
  // Watching begins only after the dialog has closed. Earlier voices may be missing from the list,
  // so just the last one is compared.
  EXPECT_EQ(itemsPlayed.back(), 2);
  EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(WindowPlaybackTest, WhileAFilePlaysTheMidiCommandsAreOff) {
  testsupport::WriteFZBank(dir.File("bank.fzb"), 1, 72000);
  OpenTestFolder();
  Select("bank.fzb");
  // Opens the menu anew on each call before it reads the commands, so the states are those a user
  // would find in the open menu.
  auto midiItems = [this] {
    guitest::OpenMenu(window, "MIDI1");
    return std::vector<bool>{Action(window, "Send1")->isEnabled(),
                             Action(window, "Receive1")->isEnabled(),
                             Action(window, "Settings1")->isEnabled()};
  };
  EXPECT_EQ(midiItems(), (std::vector<bool>{true, true, true}));
  Action(window, "Play1")->trigger();
  ASSERT_TRUE(WaitFor([this] { return Playing(); }));
  EXPECT_EQ(midiItems(), (std::vector<bool>{false, false, false}));
  Action(window, "Stop1")->trigger();
  ASSERT_TRUE(WaitFor([this] { return Ended(); }));
  EXPECT_EQ(midiItems(), (std::vector<bool>{true, true, true}));
}

TEST_F(WindowPlaybackTest, AFileItsStreamRejectsIsNotSupported) {
  testsupport::WriteFile(dir.File("garbage.wav"), testsupport::Bytes(200, 'x'));
  OpenTestFolder();
  Select("garbage.wav");
  // Must exist before the command is triggered, as it records the box in Shown. The box is checked
  // straight after trigger(), without a wait.
  TBoxes boxes;
  Action(window, "Play1")->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkError);
  EXPECT_EQ(boxes.Shown[0].Caption, "Error");
  EXPECT_EQ(boxes.Shown[0].Text, "Format not supported");
  EXPECT_EQ(Playback().State(), asClosed);
  EXPECT_TRUE(PlayEnabled());
}

TEST_F(WindowPlaybackTest, ClosingTheWindowDuringABankStartsNoFurtherVoice) {
  testsupport::WriteFZBank(dir.File("bank.fzb"), 3, 36000);
  OpenTestFolder();
  Select("bank.fzb");
  TBoxes boxes;
  Action(window, "Play1")->trigger();
  ASSERT_TRUE(WaitFor([this] { return Playing(); }));

  window.close();
  // The close notice of the released player may post the next voice.
  QTest::qWait(300);
  EXPECT_EQ(Playback().State(), asClosed);
  // The output and the source are both released on closing, so nothing remains that could play a
  // further voice.
  EXPECT_EQ(Playback().AudioOut(), nullptr);
  EXPECT_EQ(Playback().AudioSource(), nullptr);
  EXPECT_TRUE(boxes.Shown.empty());
}

}  // namespace
}  // namespace tolmira
