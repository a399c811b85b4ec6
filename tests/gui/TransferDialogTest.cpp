/*
 * Drives the transfer dialog from the window's Send and Receive commands against a simulated
 * sampler in a process of its own. A test writes its dump file and the port settings, opens a
 * folder, and hands RunModal a list of steps. Each step waits for its condition and then acts
 * inside the modal dialog, and the number of steps taken shows how far the test came. Message
 * boxes are caught by a TBoxes object, which must exist before the command is triggered. Results
 * are then compared with the sampler's report lines and with the files on either side.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>

#include "GuiTestSupport.h"
#include "SamplerProcess.h"
#include "SettingsFile.h"
#include "TestSupport.h"
#include "TransferDialog.h"
#include "WindowFixture.h"
#include "devices/midi/MidiSystems.h"
#include "settings/MyIniFiles.h"

namespace tolmira {
namespace {

using guitest::Action;
using guitest::TBoxes;
using guitest::TSamplerProcess;
using guitest::TStep;
using testsupport::WriteFile;
namespace fs = std::filesystem;

// The transfer dialog while it runs modally: its buttons, edits and the
// captions it has had.
class TransferDialogTest : public guitest::TWindowTest {
 protected:
  // Stores the ports by number with empty names, so that the numbers decide. Call it before the
  // command that opens the dialog. A failed ASSERT here leaves only this helper; the test goes on.
  void UseSampler(const TSamplerProcess& sampler) {
    ASSERT_TRUE(sampler.Ready());
    ASSERT_TRUE(WriteMidiDevices({sampler.InputDevice(), sampler.OutputDevice(), "", ""},
                                 window.SettingsFileName()));
  }
  // A voice of that many samples, selected in the window, for this sampler.
  void SelectVoiceFor(const TSamplerProcess& sampler, int samples) {
    // The file is written before the folder is opened, so that the list already has it when it is
    // selected.
    testsupport::WriteFZVoice(dir.File("voice.fzv"), samples);
    UseSampler(sampler);
    OpenTestFolder();
    Select("voice.fzv");
  }
  // The sampler's argument that has it send a voice of this many samples.
  QString SendsVoiceOf(int samples) {
    // Writes the file at once, so the result can be used directly in the constructor call of the
    // sampler. Tests later compare what they received with this same source.fzv.
    testsupport::WriteFZVoice(dir.File("source.fzv"), samples);
    return QString::fromStdString("--send=" + dir.File("source.fzv"));
  }
  // An empty folder to receive into, opened in the window, with the sampler
  // on the ports.
  fs::path OpenReceiveFolderFor(const TSamplerProcess& sampler) {
    // A subfolder keeps source.fzv, which lies beside it, out of the list. After a receive the
    // list therefore holds the new file alone.
    const fs::path target = dir.Path() / "received";
    fs::create_directory(target);
    UseSampler(sampler);
    Open(target.string());
    return target;
  }
  // Looked up afresh on each call, as every command opens a dialog of its own. Null while no modal
  // window is up or when it is of another class.
  static TTransferDialog* Dialog() {
    return qobject_cast<TTransferDialog*>(QApplication::activeModalWidget());
  }
  // Null without a dialog, so that Enabled can serve as the waiting condition of a step before the
  // dialog has opened.
  static QPushButton* Button(const char* name) {
    return Dialog() ? Dialog()->findChild<QPushButton*>(name) : nullptr;
  }
  static bool Enabled(const char* name) { return Button(name) && Button(name)->isEnabled(); }
  // Unlike Enabled it needs the button to be there. Call it in a step whose condition has already
  // seen the dialog.
  static void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }
  static QString Caption() { return Dialog() ? Dialog()->windowTitle() : QString(); }
  // The bytes sent that the caption shows; 0 when it shows none.
  static int SentInCaption() {
    // Takes the second word: "Sent: 4375  Received: 224" gives 4375. The idle caption "Transmit"
    // gives 0, so a wait for more than 1000 cannot end before the transfer runs.
    const QString caption = Caption();
    return caption.startsWith("Sent: ") ? caption.section(' ', 1, 1).toInt() : 0;
  }
  static QString EditText(const char* name) {
    return Dialog()->findChild<QLineEdit*>(name)->text();
  }
  // Clicks the arrow as a user would, once per step. More clicks than the range has steps are a
  // way to find its end.
  static void Step(const char* upDown, const char* arrow, int times) {
    auto* button = Dialog()->findChild<QWidget*>(upDown)->findChild<QToolButton*>(arrow);
    for (int i = 0; i < times; ++i) QTest::mouseClick(button, Qt::LeftButton);
  }
  // Channel 1, where the sampler listens and where the dialog starts, then Transmit.
  static TStep TransmitOnChannelOne() {
    // The channel is checked before the click, since a sampler started without --channel would not
    // answer on another one.
    return {[] { return Enabled("btnTransmit"); },
            [] {
              EXPECT_EQ(EditText("Edit1"), "1");
              Click("btnTransmit");
            }};
  }
  // A key as the user types it: to the widget that has the keyboard.
  static void PressKey(Qt::Key key) {
    // Falls back to the dialog when no widget has the focus or when the focus lies outside it, so
    // the key does not end up in the main window.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && Dialog()->isAncestorOf(focus) ? focus : Dialog(), key);
  }
  static QProgressBar* Progress() { return Dialog()->findChild<QProgressBar*>("pbProgress"); }
  static QString ProgressText() { return Dialog()->findChild<QLabel*>("lblProgress")->text(); }
  // Notes every caption of the dialog from the first step on.
  TStep WatchCaptions() {
    // Put this first in the list of steps. It waits only for the dialog to exist, and captions set
    // before the connection is made are not recorded.
    return {[] { return Dialog() != nullptr; },
            [this] {
              QObject::connect(Dialog(), &QWidget::windowTitleChanged,
                               [this](const QString& title) { captions << title; });
            }};
  }
  // Also checks that each box is a plain message with the program's caption. Tests that expect
  // errors, questions or information look at boxes.Shown instead.
  static std::vector<std::string> Messages(const TBoxes& boxes) {
    std::vector<std::string> texts;
    for (const TMessageBox& box : boxes.Shown) {
      EXPECT_EQ(box.Kind, TMessageBoxKind::mbkMessage);
      EXPECT_EQ(box.Caption, "Tolmira - 1.0");
      texts.push_back(box.Text);
    }
    return texts;
  }

  // In the order they were set, filled only in tests that use WatchCaptions.
  QStringList captions;
};

TEST_F(TransferDialogTest, SendsAVoiceToTheSamplerAndReportsTheEnd) {
  testsupport::WriteFZVoice(dir.File("voice.fzv"), 512);
  // The byte counts at the end rest on this size. 2048 bytes are 32 blocks of 64; as sent, 32
  // times 136 is 4352, and with 16 before and 7 after them that makes 4375.
  ASSERT_EQ(fs::file_size(dir.File("voice.fzv")), 2048u);
  const fs::path store = dir.Path() / "store";
  fs::create_directory(store);
  // The folder to store into is created before the sampler is started with its path.
  TSamplerProcess sampler({QString::fromStdString("--store=" + store.string())});
  UseSampler(sampler);
  OpenTestFolder();
  Select("voice.fzv");
  guitest::OpenMenu(window, "MIDI1");
  ASSERT_TRUE(Action(window, "Send1")->isEnabled());

  TBoxes boxes;
  QString channel, position, route;
  // The starting values are the opposite of what is expected, so a step that did not run cannot
  // pass the checks below.
  bool haltWhileRunning = false, exitWhileRunning = true;
  const size_t taken = guitest::RunModal([this] { Action(window, "Send1")->trigger(); },
                                         {WatchCaptions(),
                                          {[] { return Enabled("btnTransmit"); },
                                           [&] {
                                             EXPECT_EQ(Caption(), "Transmit");
                                             EXPECT_FALSE(Enabled("btnHalt"));
                                             route =
                                                 Dialog()->findChild<QLabel*>("lblRoute")->text();
                                             // The sampler listens on channel 1, where the dialog
                                             // starts; a voice file goes to position 0 to 64.
                                             Step("UpDown2", "Up", 70);
                                             // 70 steps up from 0 stop at 64, the end of the range
                                             // for a voice. The 70 steps down then bring it back
                                             // to 0 for the transfer itself.
                                             position = EditText("Edit2");
                                             Step("UpDown2", "Down", 70);
                                             channel = EditText("Edit1");
                                             Click("btnTransmit");
                                             // Read right after the click, before the event loop
                                             // runs again: the buttons must change within the
                                             // click itself.
                                             haltWhileRunning = Enabled("btnHalt");
                                             exitWhileRunning = Enabled("btnExit");
                                           }},
                                          {[&] { return !boxes.Shown.empty(); },
                                           [&] {
                                             EXPECT_EQ(Caption(), "Transmit");
                                             EXPECT_TRUE(Enabled("btnExit"));
                                             EXPECT_FALSE(Enabled("btnHalt"));
                                             // A second send needs a new dialog.
                                             EXPECT_FALSE(Enabled("btnTransmit"));
                                             Click("btnExit");
                                           }}});
  // Fewer than three means that some condition was not met in time. The sampler's output is
  // printed, since it usually tells where the exchange stopped.
  ASSERT_EQ(taken, 3u) << sampler.Output();
  EXPECT_EQ(channel, "1");
  EXPECT_EQ(position, "64");
  EXPECT_TRUE(route.startsWith("voice.fzv (voice dump) → JACK: ")) << route.toStdString();
  EXPECT_TRUE(route.endsWith(":in")) << route.toStdString();
  EXPECT_TRUE(haltWhileRunning);
  EXPECT_FALSE(exitWhileRunning);
  EXPECT_EQ(Messages(boxes), (std::vector<std::string>{"Transfer successful"}));
  // The sampler does not answer the send request, as Casio's does not: the
  // dump header goes out after its pause all the same.
  ASSERT_GE(captions.size(), 3);
  EXPECT_EQ(captions[0], "Sent: 11  Received: 0");
  EXPECT_EQ(captions[1], "Sent: 16  Received: 0") << captions.join(" | ").toStdString();
  // 16 + 32 blocks of 136 + 7 out; the last acknowledge ends the transfer and
  // is counted after the caption has gone back.
  EXPECT_EQ(captions[captions.size() - 2], "Sent: 4375  Received: 224");
  EXPECT_EQ(captions.last(), "Transmit");

  // The sampler writes its file on its own time, perhaps after the dialog has reported the end, so
  // its report is awaited before the file is read.
  ASSERT_TRUE(sampler.WaitForOutput("stored")) << sampler.Output();
  EXPECT_EQ(testsupport::ReadFile((store / "dump-1.fzv").string()),
            testsupport::ReadFile(dir.File("voice.fzv")));
}

TEST_F(TransferDialogTest, ReceivesADumpIntoTheSelectedFolderAndListsIt) {
  // The bank lies outside the folder to receive into, and serves afterwards as the measure for
  // what arrived.
  testsupport::WriteFZBank(dir.File("source.fzb"), 2, 600);
  TSamplerProcess sampler({QString::fromStdString("--send=" + dir.File("source.fzb"))});
  const fs::path target = OpenReceiveFolderFor(sampler);

  TBoxes boxes;
  QString route, before, waiting;
  const size_t taken =
      guitest::RunModal([this] { Action(window, "Receive1")->trigger(); },
                        {{[] { return Enabled("btnTransmit"); },
                          [&] {
                            route = Dialog()->findChild<QLabel*>("lblRoute")->text();
                            before = ProgressText();
                            Click("btnTransmit");
                            // Taken before the sampler is told to send, so the line still shows
                            // the waiting and not yet the first blocks.
                            waiting = ProgressText();
                            // Only after Transmit, as the line shown before it asks of the user:
                            // the dialog has to be listening when the dump begins.
                            sampler.Tell();
                          }},
                         {[&] { return !boxes.Shown.empty(); }, [] { Click("btnExit"); }}});
  ASSERT_EQ(taken, 2u) << sampler.Output();
  // Where it comes from and goes to, and what to do.
  EXPECT_TRUE(route.startsWith("JACK: ")) << route.toStdString();
  EXPECT_TRUE(route.endsWith(" → " + QString::fromStdString(target.string())))
      << route.toStdString();
  EXPECT_EQ(before, "Press Transmit, then start the dump on the sampler");
  EXPECT_EQ(waiting, "Waiting for the sampler…");
  EXPECT_EQ(Messages(boxes), (std::vector<std::string>{"Transfer successful"}));

  // The list shows the new file, named by its kind, and selects it.
  ASSERT_EQ(Files().topLevelItemCount(), 1);
  EXPECT_EQ(Files().currentItem(), Files().topLevelItem(0));
  // Column 3 of a list entry holds the full path of its file.
  const std::string received = Files().topLevelItem(0)->text(3).toStdString();
  EXPECT_EQ(window.statusBar()->currentMessage().toStdString(),
            "Received " + fs::path(received).filename().string());
  // rfind with position 0 asks whether the name begins with "FZ_". The rest of the name differs
  // from run to run and is left open.
  EXPECT_EQ(fs::path(received).filename().string().rfind("FZ_", 0), 0u) << received;
  EXPECT_EQ(fs::path(received).extension(), ".fzb");
  EXPECT_EQ(testsupport::ReadFile(received), testsupport::ReadFile(dir.File("source.fzb")));
}

// A sampler on channel 5 whose dump is started on its panel: the answers go
// to the channel its dump header names, whatever the channel edit shows.
TEST_F(TransferDialogTest, AReceiveStartedOnTheSamplerAnswersOnItsChannel) {
  // The dialog stays on channel 1 here, which TransmitOnChannelOne checks. Only the channel in the
  // dump header can lead the answers to channel 5.
  TSamplerProcess sampler({"--channel=5", SendsVoiceOf(2048)});
  OpenReceiveFolderFor(sampler);

  TBoxes boxes;
  // The second step's condition holds at once. It serves to tell the sampler in a step of its own,
  // after the one that pressed Transmit.
  const size_t taken =
      guitest::RunModal([this] { Action(window, "Receive1")->trigger(); },
                        {TransmitOnChannelOne(),
                         {[] { return true; }, [&] { sampler.Tell(); }},
                         {[&] { return !boxes.Shown.empty(); }, [] { Click("btnExit"); }}});
  ASSERT_EQ(taken, 3u) << sampler.Output();
  EXPECT_EQ(Messages(boxes), (std::vector<std::string>{"Transfer successful"}));
  ASSERT_EQ(Files().topLevelItemCount(), 1);
  // An equal file shows that every block was acknowledged where the sampler could hear it.
  EXPECT_EQ(testsupport::ReadFile(Files().topLevelItem(0)->text(3).toStdString()),
            testsupport::ReadFile(dir.File("source.fzv")));
}

// Waiting for the sampler comes first; asked for a bank at position 2, the
// sampler sends the one it holds without a hand on its panel.
TEST_F(TransferDialogTest, AReceiveCanAskTheSamplerForABank) {
  testsupport::WriteFZBank(dir.File("source.fzb"), 2, 600);
  // Tell is not called in this test. If the request did not reach the sampler, no dump would come
  // and the last step would not be taken.
  TSamplerProcess sampler({QString::fromStdString("--send=" + dir.File("source.fzb"))});
  OpenReceiveFolderFor(sampler);

  TBoxes boxes;
  QString first, position;
  const size_t taken =
      guitest::RunModal([this] { Action(window, "Receive1")->trigger(); },
                        {{[] { return Enabled("btnTransmit"); },
                          [&] {
                            auto* request = Dialog()->findChild<QComboBox*>("cbRequest");
                            ASSERT_NE(request, nullptr);
                            first = request->currentText();
                            // The entry is found by its text and not by its place in the list, so
                            // other entries may be added around it.
                            request->setCurrentIndex(request->findText("Ask for a bank"));
                            // 12 up and 6 down tell the ranges apart: with the bank's limit of 8
                            // the result is 2, whereas the 64 of a voice would leave 6.
                            Step("UpDown2", "Up", 12);
                            Step("UpDown2", "Down", 6);
                            position = EditText("Edit2");
                            Click("btnTransmit");
                          }},
                         {[&] { return !boxes.Shown.empty(); }, [] { Click("btnExit"); }}});
  ASSERT_EQ(taken, 2u) << sampler.Output();
  EXPECT_EQ(first, "Wait for the sampler");
  EXPECT_EQ(position, "2") << "a bank's positions end at 8";
  EXPECT_EQ(Messages(boxes), (std::vector<std::string>{"Transfer successful"}));
  // The sampler's own report shows that the kind and the position arrived as they were chosen.
  EXPECT_TRUE(sampler.WaitForOutput("dump request: bank dump, position 2")) << sampler.Output();
  ASSERT_EQ(Files().topLevelItemCount(), 1);
  EXPECT_EQ(testsupport::ReadFile(Files().topLevelItem(0)->text(3).toStdString()),
            testsupport::ReadFile(dir.File("source.fzb")));
}

// Into a folder we may not write: the dialog says so as it opens, Transmit
// stays off, and nothing is written or sent.
TEST_F(TransferDialogTest, AReceiveIntoAFolderThatCannotBeWrittenIsRefusedAsTheDialogOpens) {
  const fs::path locked = dir.Path() / "locked";
  fs::create_directory(locked);
  // Written before the folder is locked. It shows afterwards that a file already there was neither
  // replaced nor changed.
  WriteFile((locked / "FZ_00000001.fzv").string(), {'o', 'l', 'd'});
  fs::permissions(locked, fs::perms::owner_write, fs::perm_options::remove);
  TSamplerProcess sampler;
  ASSERT_TRUE(sampler.Ready());
  // Begins with the stored settings and replaces only the direction, the folder and the ports.
  TTransferSettings settings = ReadTransferSettings(window.SettingsFileName());
  settings.Direction = TTransferDirection::Receive;
  settings.Path = locked.string();
  settings.Ports = {static_cast<unsigned>(sampler.InputDevice()), sampler.OutputDevice()};

  TBoxes boxes;
  // The dialog is built here and not through the menu, so that the lowered rights can surround
  // Prepare alone.
  TTransferDialog form(&window);
  {
    // Only the check of the folder: JACK's sockets are root's.
    testsupport::UnprivilegedFileAccess nobody;
    // Prepare reports the refusal by its result, and the dialog is still shown afterwards to
    // display the reason.
    EXPECT_FALSE(form.Prepare(settings));
  }
  QString shown;
  // The condition is asked again and again and counts only while the dialog is visible. After more
  // than 30 such polls, a port that opened late would have had time to enable Transmit.
  int ticksShown = 0;
  bool transmit = true;
  const size_t taken =
      guitest::RunModal([&] { form.ShowModal(); },
                        // Shown for a while: whatever the ports do, Transmit stays off.
                        {{[&] { return Dialog() && Dialog()->isVisible() && ++ticksShown > 30; },
                          [&] {
                            shown = ProgressText();
                            transmit = Enabled("btnTransmit");
                            Click("btnExit");
                          }}});
  ASSERT_EQ(taken, 1u);
  EXPECT_EQ(shown.toStdString(),
            "Cannot create a file in \"" + locked.string() + "\". Permission denied");
  EXPECT_FALSE(transmit);
  EXPECT_TRUE(boxes.Shown.empty());
  // The sampler reports the requests it gets, so the missing word means that none was sent.
  EXPECT_EQ(sampler.Output().find("request"), std::string::npos) << sampler.Output();
  std::vector<std::string> names;
  // Apart from the old file the folder must be empty; a temporary file left behind would appear
  // here.
  for (const auto& entry : fs::directory_iterator(locked)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"FZ_00000001.fzv"});
  EXPECT_EQ(testsupport::ReadFile((locked / "FZ_00000001.fzv").string()),
            (testsupport::Bytes{'o', 'l', 'd'}));
}

// A disk that fills up during a receive: the receive ends at once, as Halt
// would, with the file's name and the system's reason; the sampler is told,
// and the list shows what arrived.
TEST_F(TransferDialogTest, AWriteErrorEndsTheReceiveAtOnceAndKeepsWhatArrived) {
  // 8192 samples make a file of 17408 bytes, well over the limit of 4096 set below, so the write
  // fails in the middle of the dump.
  TSamplerProcess sampler({SendsVoiceOf(8192)});
  const fs::path target = OpenReceiveFolderFor(sampler);

  TBoxes boxes;
  // Optional, so that the limit can begin in one step and end in another.
  std::optional<testsupport::FileSizeLimit> limit;
  QString atEnd;
  bool haltAtEnd = true;
  const size_t taken = guitest::RunModal([this] { Action(window, "Receive1")->trigger(); },
                                         {{[] { return Enabled("btnTransmit"); },
                                           [&] {
                                             // Set just before the transfer starts. 4096 bytes are
                                             // 64 whole blocks of 64, so the write that fails is
                                             // the one of the 65th block.
                                             limit.emplace(4096);
                                             Click("btnTransmit");
                                             sampler.Tell();
                                           }},
                                          {[&] { return boxes.Shown.size() == 2; },
                                           [&] {
                                             // Lifted first, as the limit concerns any file that
                                             // is written from here on.
                                             limit.reset();
                                             atEnd = ProgressText();
                                             haltAtEnd = Enabled("btnHalt");
                                             Click("btnExit");
                                           }}});
  // Does nothing when the step above has lifted it already; needed when that step was not reached.
  limit.reset();
  ASSERT_EQ(taken, 2u) << sampler.Output();
  // The second step waited for two boxes, so both indexes used below exist once taken has been
  // checked.
  const std::vector<std::string> texts = Messages(boxes);
  EXPECT_EQ(texts[0], "Transfer not successful");
  EXPECT_TRUE(std::regex_match(texts[1], std::regex("Cannot write file \"" + target.string() +
                                                    "/FZ_[0-9A-F]{8}\\.tmp\"\\. File too large")))
      << texts[1];
  EXPECT_FALSE(haltAtEnd);
  // The line under the bar has two parts: the system's reason, and the name under which the part
  // is kept. The box names the .tmp file, this line the .partial.fzv one.
  EXPECT_TRUE(QRegularExpression("^Cannot write file .*\\. File too large\n"
                                 "What arrived is kept in FZ_[0-9A-F]{8}\\.partial\\.fzv$")
                  .match(atEnd)
                  .hasMatch())
      << atEnd.toStdString();
  // The sampler must hear that the receive is over, or it would go on waiting for the computer.
  EXPECT_TRUE(sampler.WaitForOutput("end of dump from the computer")) << sampler.Output();
  ASSERT_EQ(Files().topLevelItemCount(), 1);
  const std::string kept = Files().topLevelItem(0)->text(3).toStdString();
  // ".partial.fzv" has 12 characters.
  EXPECT_EQ(kept.substr(kept.size() - 12), ".partial.fzv");
  EXPECT_EQ(fs::file_size(kept), 4096u);
  const testsupport::Bytes source = testsupport::ReadFile(dir.File("source.fzv"));
  // The part kept must be the beginning of the dump, byte for byte, up to where the limit fell.
  EXPECT_EQ(testsupport::ReadFile(kept), testsupport::Bytes(source.begin(), source.begin() + 4096));
}

TEST_F(TransferDialogTest, AnAbortOfTheSamplerEndsTheSendAsNotSuccessful) {
  // The sampler breaks off by itself in the middle of the dump, so the failure comes from its
  // side.
  TSamplerProcess sampler({"--abort-at=3"});
  SelectVoiceFor(sampler, 512);

  TBoxes boxes;
  // Waits for both boxes, the result and its reason. Leaving after the first could lose the
  // second.
  const size_t taken = guitest::RunModal([this] { Action(window, "Send1")->trigger(); },
                                         {TransmitOnChannelOne(),
                                          {[&] { return boxes.Shown.size() == 2; },
                                           [] {
                                             EXPECT_EQ(Caption(), "Transmit");
                                             EXPECT_TRUE(Enabled("btnExit"));
                                             Click("btnExit");
                                           }}});
  ASSERT_EQ(taken, 2u) << sampler.Output();
  EXPECT_EQ(Messages(boxes),
            (std::vector<std::string>{"Transfer not successful",
                                      "FZ protocol error : Error reported from sampler"}));
}

// Halt sends the end of dump, after which the sampler keeps what it got: the
// dialog says so, without a box.
TEST_F(TransferDialogTest, AHaltedSendSaysWhatTheSamplerMayHold) {
  // Long enough to be halted midway: 17408 bytes are 272 blocks, and the caption passes 1000 with
  // the eighth, at 16 + 8 times 136 = 1104 bytes sent.
  testsupport::WriteFZVoice(dir.File("voice.fzv"), 8192);
  const fs::path store = dir.Path() / "store";
  fs::create_directory(store);
  TSamplerProcess sampler({QString::fromStdString("--store=" + store.string())});
  UseSampler(sampler);
  OpenTestFolder();
  Select("voice.fzv");

  TBoxes boxes;
  QString halted;
  // Both start as true, so that only a reading taken after the halt can make them false.
  bool transmitAfterHalt = true, haltAfterHalt = true;
  const size_t taken =
      guitest::RunModal([this] { Action(window, "Send1")->trigger(); },
                        {TransmitOnChannelOne(),
                         {[] { return SentInCaption() > 1000; }, [] { Click("btnHalt"); }},
                         {[] { return Enabled("btnExit"); },
                          [&] {
                            // Exit is enabled again only when the transfer has ended, so the line
                            // read here is the final one and not a passing state.
                            halted = ProgressText();
                            transmitAfterHalt = Enabled("btnTransmit");
                            haltAfterHalt = Enabled("btnHalt");
                            EXPECT_EQ(Caption(), "Transmit");
                            Click("btnExit");
                          }}});
  ASSERT_EQ(taken, 3u) << sampler.Output();
  EXPECT_EQ(halted.toStdString(),
            "Halted\nThe sampler may hold an incomplete voice: delete it there or send it again");
  EXPECT_FALSE(transmitAfterHalt);
  EXPECT_FALSE(haltAfterHalt);
  // The user asked for the halt, so the dialog's own line is enough and no box interrupts.
  EXPECT_TRUE(boxes.Shown.empty());
  // The report naming the file is awaited before its size is read, as the sampler stores it after
  // it has got the end of dump.
  ASSERT_TRUE(sampler.WaitForOutput("dump-1.fzv")) << sampler.Output();
  // A smaller file proves that the halt came before the end. Its exact size depends on timing and
  // is not checked.
  EXPECT_LT(fs::file_size(store / "dump-1.fzv"), fs::file_size(dir.File("voice.fzv")));
}

// A halted receive keeps what arrived under a name the list shows, and says
// so.
TEST_F(TransferDialogTest, AHaltedReceiveKeepsWhatArrivedUnderANameTheListShows) {
  TSamplerProcess sampler({SendsVoiceOf(8192)});
  const fs::path target = OpenReceiveFolderFor(sampler);

  TBoxes boxes;
  QString halted;
  // Halt is pressed once the bar shows at least 10 blocks, which are the 640 bytes the file must
  // have at least.
  const size_t taken =
      guitest::RunModal([this] { Action(window, "Receive1")->trigger(); },
                        {TransmitOnChannelOne(),
                         {[] { return true; }, [&] { sampler.Tell(); }},
                         {[] { return Progress()->value() >= 10; }, [] { Click("btnHalt"); }},
                         {[] { return Enabled("btnExit"); },
                          [&] {
                            halted = ProgressText();
                            EXPECT_FALSE(Enabled("btnTransmit"));
                            Click("btnExit");
                          }}});
  ASSERT_EQ(taken, 4u) << sampler.Output();
  EXPECT_TRUE(QRegularExpression("^Halted\nWhat arrived is kept in FZ_[0-9A-F]{8}\\.partial\\.fzv$")
                  .match(halted)
                  .hasMatch())
      << halted.toStdString();
  EXPECT_TRUE(boxes.Shown.empty());
  ASSERT_EQ(Files().topLevelItemCount(), 1);
  // The text after the last space is the file name, as the line ends with it.
  const fs::path kept = target / halted.section(' ', -1).toStdString();
  ASSERT_TRUE(fs::exists(kept));
  // Being in the folder is not enough: the window must list the file as well.
  EXPECT_TRUE(Row(kept.filename().string()) != nullptr);
  const testsupport::Bytes part = testsupport::ReadFile(kept.string());
  ASSERT_GE(part.size(), 640u);
  // Only whole blocks of 64 bytes are kept; a remainder would mean that a block was stored before
  // it was complete.
  EXPECT_EQ(part.size() % 64, 0u);
  const testsupport::Bytes source = testsupport::ReadFile(dir.File("source.fzv"));
  EXPECT_EQ(part, testsupport::Bytes(source.begin(),
                                     source.begin() + static_cast<std::ptrdiff_t>(part.size())));
}

// A sampler that falls silent: the line counts the seconds and names the
// channel, Halt stays ready, and without a limit (SILENCE 0) the send waits.
TEST_F(TransferDialogTest, TheSilenceIsCountedWithAHintUntilHalt) {
  TSamplerProcess sampler({"--silent-from=4"});
  // The long voice makes sure that much is still to be sent when the sampler stops answering.
  SelectVoiceFor(sampler, 65536);
  // Written after the ports and before the dialog opens, into the same settings file.
  ASSERT_TRUE(WriteProfileInteger("MIDI", "SILENCE", 0, window.SettingsFileName()));

  TBoxes boxes;
  QString first, later;
  // Serves as the condition of two steps. The first takes whatever number of seconds appears
  // first; the second waits until the text has changed, which shows that the count goes on.
  const auto silent = [] { return ProgressText().startsWith("No answer from the sampler for "); };
  const size_t taken =
      guitest::RunModal([this] { Action(window, "Send1")->trigger(); },
                        {TransmitOnChannelOne(),
                         {silent, [&] { first = ProgressText(); }},
                         {[&] { return silent() && ProgressText() != first; },
                          [&] {
                            later = ProgressText();
                            EXPECT_TRUE(Enabled("btnHalt"));
                            EXPECT_FALSE(Enabled("btnExit"));
                            Click("btnHalt");
                          }},
                         {[] { return Enabled("btnExit"); }, [] { Click("btnExit"); }}},
                        60000);
  ASSERT_EQ(taken, 4u) << sampler.Output();
  const QRegularExpression shown(
      "^No answer from the sampler for ([0-9]+) s\n"
      "On channel 1: check the cable and the sampler's MIDI channel$");
  const auto firstMatch = shown.match(first), laterMatch = shown.match(later);
  ASSERT_TRUE(firstMatch.hasMatch()) << first.toStdString();
  ASSERT_TRUE(laterMatch.hasMatch()) << later.toStdString();
  // The number is not fixed, because the poll may come a little late. It must not be below the
  // time after which the notice is due, and the later one must be higher.
  EXPECT_GE(firstMatch.captured(1).toInt(), TTransfer::kSilenceNoticeSeconds);
  EXPECT_GT(laterMatch.captured(1).toInt(), firstMatch.captured(1).toInt());
  EXPECT_TRUE(boxes.Shown.empty());
}

// The silence limit of the settings ends the send as a failure, as Halt
// would; the line says why and what the sampler may hold, and Transmit stays
// off. Then the dialog closes and the window goes on.
TEST_F(TransferDialogTest, TheSilenceLimitEndsTheTransfer) {
  TSamplerProcess sampler({"--silent-from=4"});
  SelectVoiceFor(sampler, 65536);
  // One second, so that the limit ends the transfer soon and without anyone pressing Halt.
  ASSERT_TRUE(WriteProfileInteger("MIDI", "SILENCE", 1, window.SettingsFileName()));

  TBoxes boxes;
  QString atEnd;
  bool transmitAtEnd = true;
  const size_t taken = guitest::RunModal([this] { Action(window, "Send1")->trigger(); },
                                         {TransmitOnChannelOne(),
                                          {[&] { return !boxes.Shown.empty(); },
                                           [&] {
                                             atEnd = ProgressText();
                                             transmitAtEnd = Enabled("btnTransmit");
                                             // The transfer is over when the box appears, so there
                                             // is nothing left to halt.
                                             EXPECT_FALSE(Enabled("btnHalt"));
                                             Click("btnExit");
                                           }}});
  ASSERT_EQ(taken, 2u) << sampler.Output();
  // One box only, unlike after an abort by the sampler: the reason stands in the dialog's line.
  EXPECT_EQ(Messages(boxes), (std::vector<std::string>{"Transfer not successful"}));
  EXPECT_EQ(atEnd.toStdString(),
            "No answer from the sampler for 1 s\n"
            "On channel 1: check the cable and the sampler's MIDI channel\n"
            "The sampler may hold an incomplete voice: delete it there or send it again");
  EXPECT_FALSE(transmitAtEnd);
  // The failed transfer must leave the window usable, with Send offered again for the same file.
  guitest::OpenMenu(window, "MIDI1");
  EXPECT_TRUE(Action(window, "Send1")->isEnabled());
}

// The bar and the line under it follow the blocks; the end stays in the dialog.
TEST_F(TransferDialogTest, ProgressShowsTheBlocksTheTimeAndTheEnd) {
  TSamplerProcess sampler;
  SelectVoiceFor(sampler, 8192);

  TBoxes boxes;
  QString midway, atEnd;
  int maximum = 0, value = 0, valueAtEnd = 0;
  // The middle step only reads and lets the transfer go on. 20 of the 272 blocks leave a wide
  // margin before the end.
  const size_t taken = guitest::RunModal([this] { Action(window, "Send1")->trigger(); },
                                         {TransmitOnChannelOne(),
                                          {[] { return Progress()->value() >= 20; },
                                           [&] {
                                             maximum = Progress()->maximum();
                                             value = Progress()->value();
                                             midway = ProgressText();
                                           }},
                                          {[&] { return !boxes.Shown.empty(); },
                                           [&] {
                                             atEnd = ProgressText();
                                             valueAtEnd = Progress()->value();
                                             Click("btnExit");
                                           }}});
  ASSERT_EQ(taken, 3u) << sampler.Output();
  // The file of 8192 samples, 17408 bytes, goes in blocks of 64.
  EXPECT_EQ(maximum, 272);
  EXPECT_TRUE(QRegularExpression("^Block [0-9]+ of 272 · 00:0[0-9] elapsed · [0-9:]+ left$")
                  .match(midway)
                  .hasMatch())
      << midway.toStdString();
  // The bar and the line are read one after the other and may differ by a block, so a block number
  // one below the bar's value is accepted.
  EXPECT_GE(midway.section(' ', 1, 1).toInt(), value - 1);
  EXPECT_EQ(atEnd, "Transfer successful");
  // The bar must reach its maximum; stopping one short would look like an unfinished transfer.
  EXPECT_EQ(valueAtEnd, 272);
}

// Escape before a transfer leaves as Exit does; Enter presses Transmit.
TEST_F(TransferDialogTest, EscapeLeavesAndEnterTransmits) {
  TSamplerProcess sampler;
  SelectVoiceFor(sampler, 512);
  TBoxes boxes;
  // One step is enough here: Escape closes the dialog, and RunModal returns.
  size_t taken = guitest::RunModal(
      [this] { Action(window, "Send1")->trigger(); },
      {{[] { return Enabled("btnTransmit"); }, [] { PressKey(Qt::Key_Escape); }}});
  ASSERT_EQ(taken, 1u);
  // Nothing was sent, so the dialog closes without the question that it asks during a transfer.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(boxes.Shown.empty());

  bool running = false;
  taken = guitest::RunModal([this] { Action(window, "Send1")->trigger(); },
                            {{[] { return Enabled("btnTransmit"); },
                              [&] {
                                PressKey(Qt::Key_Return);
                                // Halt being enabled right after the key shows that Enter started
                                // the transfer.
                                running = Enabled("btnHalt");
                              }},
                             {[&] { return !boxes.Shown.empty(); },
                              [] {
                                // Enter sends no second time.
                                EXPECT_FALSE(Enabled("btnTransmit"));
                                // After the end Escape leaves again without a question. Messages
                                // below would report one, as it accepts plain messages only.
                                PressKey(Qt::Key_Escape);
                              }}});
  ASSERT_EQ(taken, 2u) << sampler.Output();
  EXPECT_TRUE(running);
  EXPECT_EQ(Messages(boxes), (std::vector<std::string>{"Transfer successful"}));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The close box or Escape while a transfer runs asks first; No goes on, Yes
// halts and closes.
TEST_F(TransferDialogTest, ClosingDuringATransferAsksBeforeItHalts) {
  // Both ways are run through the same checks, each with a sampler and a transfer of its own.
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"the close box", [] { Dialog()->close(); }}, {"Escape", [] { PressKey(Qt::Key_Escape); }}};
  for (const auto& [way, leave] : ways) {
    SCOPED_TRACE(way);
    TSamplerProcess sampler;
    SelectVoiceFor(sampler, 65536);
    TBoxes boxes;
    // The answers are used in order: the first leave() gets No, the second Yes.
    boxes.Answers = {TBoxAnswer::No, TBoxAnswer::Yes};
    bool openAfterNo = false, haltAfterNo = false;
    const size_t taken = guitest::RunModal([this] { Action(window, "Send1")->trigger(); },
                                           {TransmitOnChannelOne(),
                                            {[] { return SentInCaption() > 1000; },
                                             [&] {
                                               // The question is answered from the list at once, so
                                               // leave() has returned and the dialog's state can be
                                               // read on the next line.
                                               leave();
                                               openAfterNo =
                                                   Dialog() != nullptr && Dialog()->isVisible();
                                               haltAfterNo = Enabled("btnHalt");
                                               // The answer is now Yes, which halts and closes.
                                               // Nothing after this line may use the dialog.
                                               leave();
                                             }}});
    ASSERT_EQ(taken, 2u) << sampler.Output();
    EXPECT_TRUE(openAfterNo);
    EXPECT_TRUE(haltAfterNo) << "No leaves the transfer running";
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkQuestion);
    EXPECT_EQ(boxes.Shown[0].Text, "A transfer is running. Halt it and close?");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The halt must reach the sampler as an end of dump even though the dialog closes with it.
    EXPECT_TRUE(sampler.WaitForOutput("end of dump after")) << sampler.Output();
  }
}

// The keys and the wheel step the edits as the arrows do, within their ranges.
TEST_F(TransferDialogTest, KeysAndTheWheelStepChannelAndPosition) {
  TSamplerProcess sampler;
  SelectVoiceFor(sampler, 512);

  // Filled in the order of the keys. The channel goes 1, then 2 by Up, 16 after two Page Ups,
  // which is its upper end, and 15 by Down. The position goes from 0 to 10 by Page Up and to 9 by
  // the wheel.
  QStringList seen;
  const size_t taken = guitest::RunModal(
      [this] { Action(window, "Send1")->trigger(); },
      {{[] { return Enabled("btnTransmit"); },
        [&] {
          auto* channel = Dialog()->findChild<QLineEdit*>("Edit1");
          auto* position = Dialog()->findChild<QLineEdit*>("Edit2");
          seen << EditText("Edit1");
          QTest::keyClick(channel, Qt::Key_Up);
          seen << EditText("Edit1");
          QTest::keyClick(channel, Qt::Key_PageUp);
          QTest::keyClick(channel, Qt::Key_PageUp);
          seen << EditText("Edit1");
          QTest::keyClick(channel, Qt::Key_Down);
          seen << EditText("Edit1");
          QTest::keyClick(position, Qt::Key_PageUp);
          seen << EditText("Edit2");
          // A vertical angle of 120 is one notch of a usual wheel, and the minus sign turns it
          // down, so the position falls by one.
          QWheelEvent down(QPointF(5, 5), position->mapToGlobal(QPointF(5, 5)), QPoint(),
                           QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
          QApplication::sendEvent(position, &down);
          seen << EditText("Edit2");
          Click("btnExit");
        }}});
  ASSERT_EQ(taken, 1u) << sampler.Output();
  EXPECT_EQ(seen, (QStringList{"1", "2", "16", "15", "10", "9"}));
}

// A port stored by its name goes by it: one that is not there opens no
// dialog, and each such port says so.
TEST_F(TransferDialogTest, AStoredPortThatIsNotThereIsNamedAndOpensNoDialog) {
  testsupport::WriteFZVoice(dir.File("voice.fzv"), 512);
  TSamplerProcess sampler;
  ASSERT_TRUE(sampler.Ready());
  // Both numbers are valid and the input's name fits a port that is there. Only the output's name
  // is wrong, so a dialog that opened would have fallen back on the number.
  ASSERT_TRUE(WriteMidiDevices({sampler.InputDevice(), sampler.OutputDevice(),
                                "JACK: " + sampler.Name() + ":out", "JACK: gone:in"},
                               window.SettingsFileName()));
  OpenTestFolder();
  Select("voice.fzv");
  TBoxes boxes;
  // Triggered without RunModal, since the command should return by itself after the box, with no
  // dialog to operate.
  Action(window, "Send1")->trigger();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // One box: the input was found and must not be complained about.
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkError);
  EXPECT_EQ(boxes.Shown[0].Text,
            "The MIDI output \"JACK: gone:in\" is not there; choose another in MIDI > Settings");
}

// The ports go by their stored names to wherever the dialog's lists have
// them, not by the numbers beside the names.
TEST_F(TransferDialogTest, TheDialogTakesTheStoredPortsByTheirNames) {
  testsupport::WriteFZVoice(dir.File("voice.fzv"), 512);
  TSamplerProcess first, second;
  ASSERT_TRUE(first.Ready());
  ASSERT_TRUE(second.Ready());
  // The numbers point to the first sampler and the names to the second, so the route shown tells
  // which of the two was followed.
  ASSERT_TRUE(
      WriteMidiDevices({first.InputDevice(), first.OutputDevice(),
                        "JACK: " + second.Name() + ":out", "JACK: " + second.Name() + ":in"},
                       window.SettingsFileName()));
  OpenTestFolder();
  Select("voice.fzv");
  // Sending shows the output port and receiving the input port, so the two commands together cover
  // both names.
  const std::pair<const char*, std::string> cases[] = {
      {"Send1", "voice.fzv (voice dump) → JACK: " + second.Name() + ":in"},
      {"Receive1", "JACK: " + second.Name() + ":out → " + dir.Path().string()}};
  for (const auto& [command, route] : cases) {
    QString shown;
    const size_t taken = guitest::RunModal([&] { Action(window, command)->trigger(); },
                                           {{[] { return Dialog() && Dialog()->isVisible(); },
                                             [&] {
                                               shown =
                                                   Dialog()->findChild<QLabel*>("lblRoute")->text();
                                               Click("btnExit");
                                             }}});
    ASSERT_EQ(taken, 1u) << command;
    EXPECT_EQ(shown.toStdString(), route);
  }
}

// With no MIDI device to choose from, each command says so once, with the
// reason of every MIDI system that cannot be reached, before any port is
// chosen. A chosen port that is gone is named, each, with the reason of its
// own system only: a JACK port is not blamed on the ALSA sequencer.
TEST_F(TransferDialogTest, WithoutAnyMidiDeviceSendAndReceiveSayWhy) {
  // No sampler is started in this test, so none of its ports is there to be chosen.
  testsupport::WriteFZVoice(dir.File("voice.fzv"), 512);
  OpenTestFolder();
  Select("voice.fzv");
  // The expected text is put together from the reasons that the MIDI systems give on this machine,
  // one after each '\r', because they depend on what is installed and running.
  std::string none = "No MIDI devices found:";
  for (const std::string& reason : midi::NoDevicesReasons(midi::TDirection::Input))
    none += "\r" + reason;
  // Builds the text for a port that is gone. The reason follows after a colon only when its system
  // has one; for a JACK port with the server running the text ends "is not there; choose another
  // in MIDI > Settings".
  auto gone = [](const char* kind, const std::string& name, midi::TDirection direction) {
    const std::string reason = midi::NoDevicesReasonFor(name, direction);
    return "The MIDI " + std::string(kind) + " \"" + name + "\" is not there" +
           (reason.empty() ? "" : ": " + reason) + "; choose another in MIDI > Settings";
  };
  // Without stored names there is one box for the whole lack of devices. With two names there is
  // one for each, the input first.
  const std::pair<TMidiDevices, std::vector<std::string>> cases[] = {
      {{0, 0, "", ""}, {none}},
      {{3, 4, "JACK: gone:out", "JACK: gone:in"},
       {gone("input", "JACK: gone:out", midi::TDirection::Input),
        gone("output", "JACK: gone:in", midi::TDirection::Output)}}};
  // The test's JACK server runs: its reason is none.
  EXPECT_EQ(midi::NoDevicesReasonFor("JACK: gone:out", midi::TDirection::Input), "");
  for (const auto& [stored, texts] : cases) {
    ASSERT_TRUE(WriteMidiDevices(stored, window.SettingsFileName()));
    for (const char* command : {"Send1", "Receive1"}) {
      SCOPED_TRACE(std::string(command) + " " + stored.InName);
      TBoxes boxes;
      bool shown = false;
      // Here the step should not be taken. If a dialog does open, it is noted and closed, so the
      // test fails and does not hang.
      guitest::RunModal([&] { Action(window, command)->trigger(); },
                        {{[] { return Dialog() != nullptr; },
                          [&] {
                            shown = true;
                            Dialog()->reject();
                          }}},
                        1000);
      EXPECT_FALSE(shown);
      EXPECT_EQ(boxes.Texts(), texts);
    }
  }
}

TEST_F(TransferDialogTest, AFileThatIsNoDumpOrIsGoneOpensNoDialog) {
  // 2048 bytes is the size of a proper voice of 512 samples, so the size alone cannot give the
  // file away; its content has to be looked at.
  WriteFile(dir.File("fake.fzv"), testsupport::Bytes(2048, 0x55));
  TSamplerProcess sampler;
  // The ports are in order, so the refusal can only be about the file.
  UseSampler(sampler);
  OpenTestFolder();
  Select("fake.fzv");
  TBoxes boxes;
  bool shown = false;
  guitest::RunModal([this] { Action(window, "Send1")->trigger(); },
                    {{[] { return Dialog() != nullptr; },
                      [&] {
                        shown = true;
                        Dialog()->reject();
                      }}},
                    2000);
  EXPECT_FALSE(shown);
  EXPECT_EQ(Messages(boxes),
            (std::vector<std::string>{"FZ protocol error : File format not supported"}));
}

// A voice of one block whose header announces this many wave blocks: what
// the send passes on to the sampler, and what it is checked by.
void WriteVoiceAnnouncing(const std::string& path, uint16_t blocks) {
  // The file keeps its real size of one 512-sample voice; just the count in its first 1024 bytes
  // is changed. That lets a test announce a huge dump without writing or sending one.
  testsupport::WriteFZVoice(path, 512);
  testsupport::Bytes bytes = testsupport::ReadFile(path);
  // Both numbers are stored low byte first: 2100 is 0x0834, so 2101 goes in as 35 08 and 2100 as
  // 34 08. blocks must stay below 65535, or the sum would wrap to 0.
  const uint16_t plus1 = static_cast<uint16_t>(blocks + 1);
  bytes[1010] = static_cast<uint8_t>(plus1 & 0xFF);
  bytes[1011] = static_cast<uint8_t>(plus1 >> 8);
  bytes[1012] = static_cast<uint8_t>(blocks & 0xFF);
  bytes[1013] = static_cast<uint8_t>(blocks >> 8);
  WriteFile(path, bytes);
}

// More than the memory chosen in Convert > Sampler memory holds: an error box
// instead of the dialog, and not a message to the sampler.
TEST_F(TransferDialogTest, ADumpLargerThanTheSamplersMemoryIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* memory;  // the menu item
    uint16_t blocks;
    const char* refusal;
  };
  // 2100 exceeds the 2048 blocks of 2 MB. 1500 would fit there and is refused only because the
  // menu says 1 MB, so the second case shows that the choice counts.
  const Case cases[] = {
      {"Memory2M1", 2100,
       "huge.fzv needs 2100 wave blocks of sampler memory, more than the 2048 of an FZ with 2 MB"},
      {"Memory1M1", 1500,
       "huge.fzv needs 1500 wave blocks of sampler memory, more than the 1024 of an FZ with 1 MB"}};
  TSamplerProcess sampler;
  UseSampler(sampler);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.memory);
    WriteVoiceAnnouncing(dir.File("huge.fzv"), c.blocks);
    // Opened again in each round, as huge.fzv has been written anew.
    OpenTestFolder();
    Select("huge.fzv");
    Action(window, c.memory)->trigger();
    TBoxes boxes;
    bool shown = false;
    guitest::RunModal([this] { Action(window, "Send1")->trigger(); },
                      {{[] { return Dialog() != nullptr; },
                        [&] {
                          shown = true;
                          Dialog()->reject();
                        }}},
                      1000);
    EXPECT_FALSE(shown);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkError);
    EXPECT_EQ(boxes.Shown[0].Text, c.refusal);
  }
  // Asked once after both rounds: the output is kept from the start, so a request in either would
  // be found.
  EXPECT_EQ(sampler.Output().find("request"), std::string::npos) << sampler.Output();
}

// More than 1 MB that fits: a box says which FZs can load it, then the send
// goes on as any other.
TEST_F(TransferDialogTest, ADumpLargerThanOneMegabyteIsSentAfterAWarning) {
  TSamplerProcess sampler;
  UseSampler(sampler);
  // 1500 lies between the 1024 blocks of 1 MB and the 2048 of 2 MB, so it calls for the warning
  // and not for the refusal.
  WriteVoiceAnnouncing(dir.File("big.fzv"), 1500);
  OpenTestFolder();
  Select("big.fzv");
  TBoxes boxes;
  // The warning comes before the dialog and is the first box. The second step therefore waits for
  // two, the other being the result.
  const size_t taken =
      guitest::RunModal([this] { Action(window, "Send1")->trigger(); },
                        {{[] { return Enabled("btnTransmit"); }, [] { Click("btnTransmit"); }},
                         {[&] { return boxes.Shown.size() == 2; }, [] { Click("btnExit"); }}});
  ASSERT_EQ(taken, 2u) << sampler.Output();
  EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkInformation);
  EXPECT_EQ(boxes.Shown[0].Text,
            "big.fzv needs 1500 wave blocks of sampler memory: an FZ with 1 MB holds 1024, so "
            "only one with 2 MB can load it");
  EXPECT_EQ(boxes.Shown[1].Text, "Transfer successful");
  // The sampler reports the count from the header, 1500, although the file holds far fewer blocks.
  EXPECT_TRUE(sampler.WaitForOutput("block count 1500")) << sampler.Output();
}

TEST_F(TransferDialogTest, PortsThatCannotOpenAreReportedAndTransmitStaysOff) {
  testsupport::WriteFZVoice(dir.File("voice.fzv"), 512);
  // Devices there are, but none at the stored places.
  TSamplerProcess sampler;
  // The sampler runs only so that the device lists are not empty; with empty lists the command
  // would stop earlier, with another message.
  ASSERT_TRUE(sampler.Ready());
  ASSERT_TRUE(
      WriteMidiDevices({kMidiDeviceMax, kMidiDeviceMax, "", ""}, window.SettingsFileName()));
  OpenTestFolder();
  Select("voice.fzv");

  TBoxes boxes;
  // Counts the polls that find the dialog visible. Transmit is looked at only after more than 30
  // of them, when the attempts to open the ports have had time to finish.
  int ticksShown = 0;
  const size_t taken =
      guitest::RunModal([this] { Action(window, "Send1")->trigger(); },
                        // Shown for a while: the ports' opening has been tried and has not hung.
                        {{[&] { return Dialog() && Dialog()->isVisible() && ++ticksShown > 30; },
                          [] {
                            EXPECT_FALSE(Enabled("btnTransmit"));
                            Click("btnExit");
                          }}});
  ASSERT_EQ(taken, 1u);
  // How many boxes come and in which order is left open. Each must be about one of the two ports,
  // and each port must be reported at least once.
  bool inError = false, outError = false;
  for (const std::string& text : Messages(boxes)) {
    inError = inError || text.rfind("MIDI In error : ", 0) == 0;
    outError = outError || text.rfind("MIDI Out error : ", 0) == 0;
    EXPECT_TRUE(text.rfind("MIDI In error : ", 0) == 0 || text.rfind("MIDI Out error : ", 0) == 0)
        << text;
  }
  EXPECT_TRUE(inError);
  EXPECT_TRUE(outError);
}

}  // namespace
}  // namespace tolmira
