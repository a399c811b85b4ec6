/*
 * Drives a main window through its actions, keys, mouse and drops, then checks the list, the
 * message boxes, the status bar and the files on disk. A test typically writes files into the
 * fixture's temporary folder, lists them with OpenTestFolder(), picks a row with Select() and
 * triggers an action. The list is a snapshot, so a file written later shows only after F5 or an
 * action that lists the folder again. A TBoxes must exist, with its answers queued, before the
 * action that asks. Dialogs with their own event loop go through RunModal(), and kept settings are
 * checked in tolmira.ini or through a second window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "Playback.h"
#include "ProductSettings.h"
#include "PropertiesDialog.h"
#include "TestSupport.h"
#include "UrlRecorder.h"
#include "WaveformView.h"
#include "WindowFixture.h"
#include "audio/Audio.h"
#include "convert/Conversions.h"
#include "convert/DiskImageFiles.h"
#include "settings/MyIniFiles.h"
#include "streams/LittleEndian.h"

namespace tolmira {
namespace {

using guitest::Action;
using guitest::Captions;
using guitest::Find;
using guitest::SelectRow;
using guitest::TBoxes;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

using MainWindowTest = guitest::TWindowTest;

TEST_F(MainWindowTest, StartsOnTheHomeFolderWithTheProgramsTitle) {
  TMainWindow fresh;
  EXPECT_EQ(fresh.SelectedFolder(), QDir::homePath().toStdString());
  EXPECT_EQ(fresh.windowTitle().toStdString(), "Tolmira - 1.0");
}

// Room for the names at first, within the screen; as the window narrows, the
// tree gives way before the list.
TEST_F(MainWindowTest, TheFirstWindowHasRoomAndTheTreeGivesWayAsItNarrows) {
  const QRect screen = window.screen()->availableGeometry();
  // The window asks for 1000 x 650 but takes no more than the screen has free: with 800 x 600
  // available, 800 x 600 is expected.
  EXPECT_EQ(window.width(), std::min(1000, screen.width()));
  EXPECT_EQ(window.height(), std::min(650, screen.height()));
  auto& splitter = *Find<QSplitter>(window, "Splitter1");
  // The new size reaches the splitter through events, so they are processed before its panes are
  // measured, here and after the second resize.
  window.resize(1000, 600);
  QCoreApplication::processEvents();
  ASSERT_EQ(splitter.sizes().size(), 2);
  const int tree = splitter.sizes()[0];
  window.resize(500, 600);
  QCoreApplication::processEvents();
  const QList<int> narrow = splitter.sizes();
  // The tree may keep at most three tenths of the width, give or take a pixel for integer
  // rounding. With panes adding up to 490, the tree may have 490 * 3 / 10 + 1 = 148 and the list
  // must have at least 490 * 7 / 10 - 1 = 342.
  EXPECT_LE(narrow[0], (narrow[0] + narrow[1]) * 3 / 10 + 1) << "the tree gave " << tree;
  EXPECT_GE(narrow[1], (narrow[0] + narrow[1]) * 7 / 10 - 1);
}

TEST_F(MainWindowTest, ListsTheFilesOfRegisteredTypesWithTypeSizeIconAndFullPath) {
  WriteFile(dir.File("Sample.WAV"), testsupport::Bytes(1536, 1));
  WriteFile(dir.File("voice.fzv"), {});
  WriteFile(dir.File("bank.fzb"), testsupport::Bytes(3000, 0));
  // Each name is left out for its own reason: a type not registered, no extension, an empty one, a
  // hidden file, and a registered extension that is not the last one.
  for (const char* skipped : {"notes.txt", "noext", "ends.", ".hidden.fzv", "tone.wav.bak"})
    WriteFile(dir.File(skipped), {1});
  // A folder with a registered extension is listed like a file, one without is not. Its size is
  // expected as 0 B below, and its type must differ from that of a real .wav file.
  fs::create_directory(dir.Path() / "old.wav");
  fs::create_directory(dir.Path() / "plain");
  OpenTestFolder();

  // The expected order goes by character code, so the capital S comes before every lower-case
  // name. The order on screen is another matter, tested on its own below.
  EXPECT_EQ(SortedCaptions(),
            (std::vector<std::string>{"Sample.WAV", "bank.fzb", "old.wav", "voice.fzv"}));
  for (int row = 0; row < Files().topLevelItemCount(); ++row) {
    const QTreeWidgetItem& item = *Files().topLevelItem(row);
    EXPECT_FALSE(item.text(1).isEmpty()) << "type of " << item.text(0).toStdString();
    EXPECT_FALSE(item.icon(0).isNull()) << "icon of " << item.text(0).toStdString();
    EXPECT_EQ(item.text(3).toStdString(), dir.File(item.text(0).toStdString()));
  }
  EXPECT_EQ(Row("Sample.WAV")->text(2).toStdString(), "1.50 KB");
  EXPECT_EQ(Row("old.wav")->text(2).toStdString(), "0 B");
  EXPECT_NE(Row("old.wav")->text(1), Row("Sample.WAV")->text(1));
  EXPECT_TRUE(Files().isColumnHidden(3));

  // Every command takes the hidden full path of the selected row.
  EXPECT_EQ(window.SelectedFile(), "");
  Select("bank.fzb");
  EXPECT_EQ(window.SelectedFile(), dir.File("bank.fzb"));
}

// By name as a file manager sorts them, and by the column whose header is clicked.
TEST_F(MainWindowTest, TheListIsSortedByNameAndByTheColumnClicked) {
  // Names and sizes are picked so that the two orders differ. By name, case is ignored and numbers
  // count as numbers, so Voice2 stands between voice1 and voice10. By size the order is 1000,
  // 2000, 3000, 5000, which puts a.wav last instead of first.
  WriteFile(dir.File("voice10.fzv"), testsupport::Bytes(3000, 1));
  WriteFile(dir.File("Voice2.fzv"), testsupport::Bytes(1000, 1));
  WriteFile(dir.File("voice1.fzv"), testsupport::Bytes(2000, 1));
  WriteFile(dir.File("a.wav"), testsupport::Bytes(5000, 1));
  OpenTestFolder();
  EXPECT_EQ(Captions(Files()),
            (std::vector<std::string>{"a.wav", "voice1.fzv", "Voice2.fzv", "voice10.fzv"}));

  QHeaderView* header = Files().header();
  // A point 5 pixels into the header of column 2, the size. The click goes to the header's
  // viewport, the widget that gets its mouse events. The first click sorts upwards and a second on
  // the same place turns the order round.
  const QPoint sizeHeader(header->sectionViewportPosition(2) + 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
  const std::vector<std::string> bySize = Captions(Files());
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeHeader);
  const std::vector<std::string> bySizeDown = Captions(Files());
  EXPECT_EQ(bySize, (std::vector<std::string>{"Voice2.fzv", "voice1.fzv", "voice10.fzv", "a.wav"}));
  EXPECT_EQ(bySizeDown,
            (std::vector<std::string>{"a.wav", "voice10.fzv", "voice1.fzv", "Voice2.fzv"}));
}

TEST_F(MainWindowTest, SizeTextsOfTheListBelowAndAboveTheUnits) {
  // A unit changes only above its limit, not at it. 1024 stays in bytes and 1025 / 1024 rounds to
  // 1.00 KB; 1048576 is still 1024.00 KB, and one byte more makes it 1.00 MB.
  const std::pair<int, const char*> cases[] = {
      {0, "0 B"},        {1024, "1024 B"},        {1025, "1.00 KB"},
      {1536, "1.50 KB"}, {1048576, "1024.00 KB"}, {1048577, "1.00 MB"}};
  for (const auto& [size, text] : cases)
    WriteFile(dir.File("s" + std::to_string(size) + ".wav"), testsupport::Bytes(size, 0));
  OpenTestFolder();
  for (const auto& [size, text] : cases)
    EXPECT_EQ(Row("s" + std::to_string(size) + ".wav")->text(2).toStdString(), text) << size;
}

TEST_F(MainWindowTest, TheListIsReadAgainOnlyOnF5AndTheTreeNodeOnF5InTheTree) {
  WriteFile(dir.File("a.wav"), {1});
  OpenTestFolder();
  // The file and the folder both come after the listing, so neither may show until F5 is pressed
  // in its own pane: first in the list, then in the tree.
  WriteFile(dir.File("b.wav"), {1});
  fs::create_directory(dir.Path() / "new folder");
  EXPECT_EQ(Captions(Files()), (std::vector<std::string>{"a.wav"}));

  QTest::keyClick(&Files(), Qt::Key_F5);
  EXPECT_EQ(SortedCaptions(), (std::vector<std::string>{"a.wav", "b.wav"}));

  auto& tree = *Find<QTreeView>(window, "ShellTree");
  auto& folders = *qobject_cast<QFileSystemModel*>(tree.model());
  const QModelIndex node = folders.index(QString::fromStdString(dir.Path().string()));
  auto subFolders = [&] {
    QStringList names;
    for (int row = 0; row < folders.rowCount(node); ++row)
      names << folders.fileName(folders.index(row, 0, node));
    return names;
  };
  // QFileSystemModel loads a node's children late and in the background. Without this wait the
  // next check could pass only because nothing had been loaded yet.
  ASSERT_TRUE(guitest::WaitFor([&] { return !folders.canFetchMore(node); }));
  EXPECT_FALSE(subFolders().contains("new folder"));
  QTest::keyClick(&tree, Qt::Key_F5);
  // The tree's model fills in its folders some time after the key, so the new one is waited for,
  // while the list was up to date as soon as its key returned.
  EXPECT_TRUE(guitest::WaitFor([&] { return subFolders().contains("new folder"); }));
  EXPECT_EQ(window.SelectedFolder(), dir.Path().string());
}

TEST_F(MainWindowTest, ConvertMenuOffersWhatThePathOfTheSelectedFileAllows) {
  for (const char* name : {"tone.wav", "voice.fzv", "bank.fzb", "full.fzf", "VOICE.FZV"})
    WriteFile(dir.File(name), {1});
  fs::create_directory(dir.Path() / "in.wav");
  WriteFile((dir.Path() / "in.wav" / "take.mp3").string(), {1});
  OpenTestFolder();

  struct Case {
    const char* caption;  // "" selects nothing
    bool wavToFZ, fzToWav;
  };
  const Case cases[] = {{"", false, false},         {"tone.wav", true, false},
                        {"voice.fzv", false, true}, {"bank.fzb", false, false},
                        {"full.fzf", false, false}, {"VOICE.FZV", false, true}};
  for (const Case& c : cases) {
    // The row of the case before must not stay selected, above all for the case with an empty
    // caption, which tests the menu with no file chosen.
    Files().clearSelection();
    if (*c.caption) Select(c.caption);
    // The items are enabled or disabled as the menu is about to show. Without opening it again,
    // the checks would see the state left by the case before.
    guitest::OpenMenu(window, "Convert1");
    EXPECT_EQ(Action(window, "WavFZ1")->isEnabled(), c.wavToFZ) << c.caption;
    EXPECT_EQ(Action(window, "FZWav1")->isEnabled(), c.fzToWav) << c.caption;
  }
  Open((dir.Path() / "in.wav").string());
  Select("take.mp3");
  guitest::OpenMenu(window, "Convert1");
  EXPECT_TRUE(Action(window, "WavFZ1")->isEnabled());
}

TEST_F(MainWindowTest, MidiMenuOffersSendForPathsHoldingFZ) {
  for (const char* name : {"bank.fzb", "tone.wav", "VOICE.FZV"}) WriteFile(dir.File(name), {1});
  fs::create_directory(dir.Path() / "dumps.fz");
  WriteFile((dir.Path() / "dumps.fz" / "take.wav").string(), {1});
  OpenTestFolder();

  // Letter case counts here, unlike in the Convert menu: VOICE.FZV is not offered for sending. The
  // folder counts too, since take.wav is offered once it lies in dumps.fz.
  const std::pair<const char*, bool> cases[] = {
      {"", false}, {"bank.fzb", true}, {"tone.wav", false}, {"VOICE.FZV", false}};
  for (const auto& [caption, send] : cases) {
    Files().clearSelection();
    if (*caption) Select(caption);
    guitest::OpenMenu(window, "MIDI1");
    EXPECT_EQ(Action(window, "Send1")->isEnabled(), send) << caption;
    EXPECT_TRUE(Action(window, "Receive1")->isEnabled());
    EXPECT_TRUE(Action(window, "Settings1")->isEnabled());
  }
  Open((dir.Path() / "dumps.fz").string());
  Select("take.wav");
  guitest::OpenMenu(window, "MIDI1");
  EXPECT_TRUE(Action(window, "Send1")->isEnabled());
}

TEST_F(MainWindowTest, PropertiesWithoutAFileOrOfAnUnknownOneSayWhyNotInABox) {
  WriteFile(dir.File("garbage.wav"), testsupport::Bytes(100, 'x'));
  OpenTestFolder();
  const std::pair<const char*, const char*> cases[] = {{"", ""}, {"garbage.wav", "?"}};
  for (const auto& [caption, text] : cases) {
    // A new TBoxes for each case, so exactly one box is expected every time and none is carried
    // over from the case before.
    TBoxes boxes;
    Files().clearSelection();
    if (*caption) Select(caption);
    Action(window, "Properties1")->trigger();
    ASSERT_EQ(boxes.Shown.size(), 1u) << caption;
    EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkInformation);
    EXPECT_EQ(boxes.Shown[0].Caption, "Information");
    EXPECT_EQ(boxes.Shown[0].Text, text) << caption;
  }
}

// The picture is of the first voice of a dump, the one Play starts with: a
// quiet voice before a loud one.
TEST_F(MainWindowTest, PropertiesPictureTheSoundAboveItsDescription) {
  // Two constant voices, so each column of the picture has the same known height. If the loud
  // second voice came into the picture, the peaks would be far above 1000 / 32768.
  WriteFile(dir.File("bank.fzb"),
            testsupport::FZBankFile({testsupport::Samples16(std::vector<int16_t>(9000, 1000)),
                                     testsupport::Samples16(std::vector<int16_t>(9000, -20000))},
                                    {testsupport::kFZRate36000, testsupport::kFZRate36000}));
  testsupport::WritePatternWav(dir.File("short.wav"), 2, 44100, 16, 100);
  OpenTestFolder();
  const float quiet = 1000.0f / 32768.0f;
  struct Case {
    const char* caption;
    // 0 stands for one peak per column of the view, as a long sound gives. A sound with fewer
    // samples than columns gives one peak per sample, so short.wav with its 100 frames gives 100.
    size_t peaks;
    std::optional<TPeak> everyPeak;
    const char* onSampler;
  };
  // A sound as Wav -> FZ makes it (resampled), a dump as it is.
  const Case cases[] = {{"bank.fzb", 0, TPeak{quiet, quiet},
                         "On the sampler: 2 voices, 0.50 s, 18000 samples at 36000 Hz\n"
                         "36 wave blocks, 3.5 % of 1 MB, 1.8 % of 2 MB"},
                        {"short.wav", 100, std::nullopt,
                         "On the sampler: 0.00 s, 82 samples at 36000 Hz\n"
                         "1 wave block, 0.1 % of 1 MB, 0.0 % of 2 MB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    Select(c.caption);
    TAudio reference;
    reference.Open(dir.File(c.caption), nullptr);
    QString title, text, onSampler;
    std::vector<TPeak> peaks;
    int columns = 0;
    bool above = false;
    // The dialog exists only while the command runs, so it is looked up afresh at each use rather
    // than held in a pointer.
    const auto dialog = [] {
      return qobject_cast<TPropertiesDialog*>(QApplication::activeModalWidget());
    };
    const auto view = [&] { return Find<TWaveformView>(*dialog(), "Waveform"); };
    const size_t taken = guitest::RunModal(
        [this] { Action(window, "Properties1")->trigger(); },
        {{[&] { return dialog() && dialog()->isVisible() && view()->HasPeaks(); },
          [&] {
            // Everything to be checked is copied out here, because the dialog need not exist once
            // RunModal() returns. The click on OK comes last, as it ends the dialog.
            const auto* description = Find<QLabel>(*dialog(), "lblDescription");
            title = dialog()->windowTitle();
            text = description->text();
            onSampler = Find<QLabel>(*dialog(), "lblSampler")->text();
            peaks = view()->Peaks();
            columns = view()->Columns();
            above = view()->geometry().bottom() < description->geometry().top();
            QTest::mouseClick(Find<QPushButton>(*dialog(), "btnOk"), Qt::LeftButton);
          }}});
    ASSERT_EQ(taken, 1u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(title, "Information");
    // The description parts its lines with carriage returns and the label shows line feeds, so one
    // is turned into the other before they are compared.
    EXPECT_EQ(text, QString::fromStdString(reference.Description()).replace('\r', '\n'));
    EXPECT_TRUE(above);
    EXPECT_EQ(onSampler.toStdString(), c.onSampler);
    EXPECT_EQ(peaks.size(), c.peaks ? c.peaks : static_cast<size_t>(columns));
    if (c.everyPeak) {
      for (const TPeak& peak : peaks) {
        EXPECT_EQ(peak, *c.everyPeak);
      }
    }
  }
}

TEST_F(MainWindowTest, AnErrorOfACommandIsShownInAnErrorBoxAndTheProgramGoesOn) {
  WriteFile(dir.File("gone.wav"), {1});
  OpenTestFolder();
  Select("gone.wav");
  // Removed after the listing, so its row is still there to be selected and the command finds out
  // only when it opens the file.
  fs::remove(dir.File("gone.wav"));

  TBoxes boxes;
  // Through the popup menu's item, as a click runs it.
  Action(window, "Properties1")->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkError);
  EXPECT_EQ(boxes.Shown[0].Caption, "Error");
  EXPECT_NE(boxes.Shown[0].Text.find("Cannot open file"), std::string::npos) << boxes.Shown[0].Text;
  EXPECT_NE(boxes.Shown[0].Text.find(dir.File("gone.wav")), std::string::npos);

  // And through a key, which reaches the window through the event dispatch.
  QTest::keyClick(&Files(), Qt::Key_F5);
  EXPECT_TRUE(Captions(Files()).empty());
  Action(window, "About1")->trigger();
  // The second box is the one of About: F5 on the emptied folder must not add any.
  EXPECT_EQ(boxes.Shown.size(), 2u);
}

// The folder's names, sorted, as the disk has them.
std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives names in no set order, so they are sorted to let two listings be
  // compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(MainWindowTest, AFileRemovedAfterListingEndsEachCommandInAnErrorBox) {
  const std::pair<const char*, const char*> cases[] = {
      {"Play1", "gone.wav"}, {"WavFZ1", "gone.wav"}, {"FZWav1", "gone.fzv"}};
  testsupport::WritePatternWav(dir.File("tone.wav"), 2, 44100, 16, 441000);
  for (const auto& [command, name] : cases) {
    SCOPED_TRACE(command);
    // The same voice is written under each name, also under gone.wav. What it holds does not
    // matter, since it is removed again before the command opens it.
    testsupport::WriteFZVoice(dir.File(name), 512);
    QTest::keyClick(&Files(), Qt::Key_F5);
    OpenTestFolder();
    Select(name);
    fs::remove(dir.File(name));
    // Taken after the removal and before the command, so that any output or temporary file left
    // behind by the failed command shows as a difference.
    const std::vector<std::string> before = NamesIn(dir.Path());

    TBoxes boxes;
    Action(window, command)->trigger();
    EXPECT_EQ(boxes.Shown.size(), 1u);
    for (const TMessageBox& box : boxes.Shown) {
      EXPECT_EQ(box.Kind, TMessageBoxKind::mbkError);
      EXPECT_EQ(box.Text, "Cannot open file \"" + dir.File(name) + "\". No such file or directory");
    }
    EXPECT_EQ(NamesIn(dir.Path()), before);
    // A Play that failed must leave nothing half open: the playback is closed and Play is offered
    // again, as before the command.
    EXPECT_EQ(window.Playback()->State(), asClosed);
    EXPECT_TRUE(Action(window, "Play1")->isEnabled());
  }
  // The program goes on: the next file plays.
  Select("tone.wav");
  TBoxes boxes;
  Action(window, "Play1")->trigger();
  // Playing starts some time after the command returns, so the test waits until Stop is offered
  // before it asks for the state.
  ASSERT_TRUE(guitest::WaitFor([this] { return Action(window, "Stop1")->isEnabled(); }));
  EXPECT_EQ(window.Playback()->State(), asPlaying);
  Action(window, "Stop1")->trigger();
  // Well before the ten seconds of the file end by themselves.
  EXPECT_TRUE(guitest::WaitFor([this] { return window.Playback()->State() == asClosed; }, 3000));
  EXPECT_TRUE(boxes.Shown.empty());
}

TEST_F(MainWindowTest, AFolderThatCannotBeReadShowsAnEmptyList) {
  WriteFile(dir.File("shown.wav"), {1});
  const fs::path locked = dir.Path() / "locked";
  fs::create_directory(locked);
  WriteFile((locked / "inside.wav").string(), {1});
  fs::permissions(locked, fs::perms::none);
  OpenTestFolder();
  ASSERT_EQ(Captions(Files()), (std::vector<std::string>{"shown.wav"}));

  TBoxes boxes;
  {
    // The rights are given up only inside this block. The folder has to be refused both when it is
    // opened and when F5 reads it again, with no box in either case.
    testsupport::UnprivilegedFileAccess nobody;
    Open(locked.string());
    EXPECT_TRUE(Captions(Files()).empty()) << "the rows of the folder before stay";
    QTest::keyClick(&Files(), Qt::Key_F5);
    EXPECT_TRUE(Captions(Files()).empty());
  }
  EXPECT_TRUE(boxes.Shown.empty());
  // Once it can be read, F5 lists it.
  QTest::keyClick(&Files(), Qt::Key_F5);
  // The folder's mode is never changed back. That it can be read now rests on the rights the
  // process has again once nobody has gone out of scope.
  EXPECT_EQ(Captions(Files()), (std::vector<std::string>{"inside.wav"}));
}

// Into a folder we may not write, or onto a disk that fills up: an error
// box, and every file of the folder stays as it was.
TEST_F(MainWindowTest, AConversionThatCannotWriteShowsTheErrorAndChangesNoFile) {
  struct Case {
    const char* command;
    const char* source;
    const char* output;
    bool fullDisk;
  };
  const Case cases[] = {{"WavFZ1", "tone.wav", "tone.fzv", false},
                        {"FZWav1", "kick.fzv", "kick.wav", false},
                        {"WavFZ1", "tone.wav", "tone.fzv", true},
                        {"FZWav1", "kick.fzv", "kick.wav", true}};
  const fs::path folder = dir.Path() / "in";
  fs::create_directory(folder);
  testsupport::WritePatternWav((folder / "tone.wav").string(), 2, 44100, 16, 10000);
  testsupport::WriteFZVoice((folder / "kick.fzv").string(), 10000);
  WriteFile((folder / "kick.wav").string(), {'o', 'l', 'd'});
  // Writable by whoever converts: only the folder stands in the way.
  fs::permissions(folder / "kick.wav", fs::perms(0666));
  // Without the write right on the folder no file can be created in it. The cases with a full disk
  // run in the same folder, but keep the rights of the process and fail through the size limit
  // instead.
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
  const std::vector<std::string> names = NamesIn(folder);
  Open(folder.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.fullDisk ? " on a full disk" : " in a locked folder"));
    // Read before the command, to show afterwards that a failed conversion has not touched its
    // source either.
    const testsupport::Bytes source = testsupport::ReadFile((folder / c.source).string());
    Select(c.source);
    TBoxes boxes;
    boxes.Answers = {TBoxAnswer::Yes};  // replace kick.wav
    {
      // One of the two is set up for each case and holds only while the command runs. Both must be
      // gone before the folder is listed and read below, or the checks themselves would run under
      // them.
      std::optional<testsupport::UnprivilegedFileAccess> nobody;
      std::optional<testsupport::FileSizeLimit> limit;
      // Both outputs are well over 4096 bytes, so the writing stops part of the way through:
      // kick.fzv alone holds 10000 samples of two bytes.
      if (c.fullDisk)
        limit.emplace(4096);
      else
        nobody.emplace();
      Action(window, c.command)->trigger();
    }
    ASSERT_FALSE(boxes.Shown.empty());
    // The last box is the error. Where kick.wav is there already, the question whether to replace
    // it comes first and takes the Yes; the other cases ask nothing and leave the answer unused.
    const TMessageBox& box = boxes.Shown.back();
    EXPECT_EQ(box.Kind, TMessageBoxKind::mbkError);
    // The two troubles strike at different points, hence the two wordings: a locked folder refuses
    // the file when it is created, a full disk only when data is written to it.
    EXPECT_EQ(box.Text, (c.fullDisk ? "Cannot write file \"" : "Cannot create file \"") +
                            (folder / c.output).string() + "\". " +
                            (c.fullDisk ? "File too large" : "Permission denied"));
    // The same names as before means that no partial or temporary file stays in the folder. The
    // three bytes of the old kick.wav show that it was not emptied before the failure.
    EXPECT_EQ(NamesIn(folder), names);
    EXPECT_EQ(testsupport::ReadFile((folder / c.source).string()), source);
    EXPECT_EQ(testsupport::ReadFile((folder / "kick.wav").string()),
              (testsupport::Bytes{'o', 'l', 'd'}));
  }
  EXPECT_EQ(SortedCaptions(), (std::vector<std::string>{"kick.fzv", "kick.wav", "tone.wav"}));
}

// Instruments both ways from the Convert menu: a bank out to WAV and SFZ
// files in a folder beside it, the SFZ file (listed as an instrument) back
// to a bank beside it, and a folder of samples to a bank inside it.
TEST_F(MainWindowTest, InstrumentsGoBothWaysFromTheConvertMenu) {
  testsupport::WriteFZBank(dir.File("Strings.fzb"), 3, 1000);
  OpenTestFolder();
  Select("Strings.fzb");
  guitest::OpenMenu(window, "Convert1");
  EXPECT_TRUE(Action(window, "FZSfz1")->isEnabled());
  EXPECT_FALSE(Action(window, "SfzFZ1")->isEnabled());
  EXPECT_TRUE(Action(window, "FolderFZ1")->isEnabled());

  const std::string out = dir.File("Strings SFZ");
  TBoxes boxes;
  Action(window, "FZSfz1")->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkInformation);
  // Tests only how the text begins, since more may follow. The four files are one WAV for each of
  // the three voices and one SFZ for the bank.
  EXPECT_EQ(boxes.Shown[0].Text.rfind("Wrote 4 files to " + out + ".\r", 0), 0u)
      << boxes.Shown[0].Text;
  EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"Strings-01.wav", "Strings-02.wav",
                                                    "Strings-03.wav", "Strings-bank1.sfz"}));
  // Again: asked first, and No changes nothing.
  boxes.Shown.clear();
  boxes.Answers = {TBoxAnswer::No};
  // One byte marks the file: it must still be there after No, and a file longer than one byte
  // after Yes proves that it was written anew.
  WriteFile(out + "/Strings-bank1.sfz", {'x'});
  Action(window, "FZSfz1")->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkQuestion);
  EXPECT_EQ(testsupport::ReadFile(out + "/Strings-bank1.sfz"), (testsupport::Bytes{'x'}));
  boxes.Answers = {TBoxAnswer::Yes};
  Action(window, "FZSfz1")->trigger();
  EXPECT_GT(fs::file_size(out + "/Strings-bank1.sfz"), 1u);

  Open(out);
  ASSERT_NE(Row("Strings-bank1.sfz"), nullptr);
  EXPECT_EQ(Row("Strings-bank1.sfz")->text(1).toStdString(), "SFZ instrument");
  Select("Strings-bank1.sfz");
  guitest::OpenMenu(window, "Convert1");
  EXPECT_TRUE(Action(window, "SfzFZ1")->isEnabled());
  boxes.Shown.clear();
  Action(window, "SfzFZ1")->trigger();
  EXPECT_TRUE(boxes.Shown.empty()) << boxes.Texts().front();
  // The command lists the folder again and selects what it made, so the new bank can be looked up
  // without F5.
  ASSERT_NE(Row("Strings-bank1.fzb"), nullptr);
  EXPECT_EQ(Files().currentItem(), Row("Strings-bank1.fzb"));

  // This command works on the open folder and not on the selected row, and names the bank after
  // the folder.
  Action(window, "FolderFZ1")->trigger();
  ASSERT_NE(Row("Strings SFZ.fzb"), nullptr);
  EXPECT_EQ(Files().currentItem(), Row("Strings SFZ.fzb"));
}

TEST_F(MainWindowTest, WavToFZMakesAVoiceBesideTheSourceAndAsksBeforeReplacing) {
  testsupport::WritePatternWav(dir.File("tone.wav"), 2, 44100, 16, 10000);
  WriteFile(dir.File("bad.wav"), testsupport::Bytes(64, 'x'));
  OpenTestFolder();
  Select("tone.wav");

  TBoxes boxes;
  Action(window, "WavFZ1")->trigger();
  EXPECT_TRUE(boxes.Shown.empty());
  // Resampled to 36 kHz, as unless told otherwise: some 8160 samples, 16 blocks.
  EXPECT_EQ(fs::file_size(dir.File("tone.fzv")), 17408u);
  ASSERT_NE(Row("tone.fzv"), nullptr) << "the folder is listed again";
  EXPECT_EQ(Files().currentItem(), Row("tone.fzv")) << "and the new file selected";
  EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), "Wrote tone.fzv");

  // No keeps the voice and counts up; Yes replaces it.
  Select("tone.wav");
  boxes.Answers = {TBoxAnswer::No};
  Action(window, "WavFZ1")->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkQuestion);
  EXPECT_EQ(boxes.Shown[0].Text,
            "The file " + dir.File("tone.fzv") + " already exists, do you want to replace it?");
  EXPECT_FALSE(boxes.Shown[0].DefaultYes);
  // Saying No does not give up the conversion: the old file is kept and the voice goes to the next
  // free name, here with a 0 after the base name.
  EXPECT_NE(Row("tone0.fzv"), nullptr);

  // Three bytes in place of the voice, so the full size after Yes can only come from a new
  // conversion.
  WriteFile(dir.File("tone.fzv"), {1, 2, 3});
  Select("tone.wav");
  boxes.Answers = {TBoxAnswer::Yes};
  Action(window, "WavFZ1")->trigger();
  EXPECT_EQ(fs::file_size(dir.File("tone.fzv")), 17408u);
  // The two sources, tone.fzv and tone0.fzv: replacing a file must not add a row.
  EXPECT_EQ(Files().topLevelItemCount(), 4);

  boxes.Shown.clear();
  Select("bad.wav");
  Action(window, "WavFZ1")->trigger();
  // The whole text is compared, including the two spaces before the path.
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Can not read  " + dir.File("bad.wav")}));
  EXPECT_FALSE(fs::exists(dir.File("bad.fzv")));
}

// A folder of samples as sample libraries and phones give them, made by
// sox, flac and ffmpeg: each file listed with the registry's type, Wav -> FZ
// offered for it, and converted whole.
TEST_F(MainWindowTest, AFolderOfAiffFlacM4aAndOpusFilesIsListedAndConvertsWhole) {
  // The steps are joined by &&, so one missing or failing tool fails the whole command and the
  // assertion below. The source is removed last, which leaves just the four files to be listed.
  const std::string make = "cd '" + dir.Path().string() +
                           "' && sox -n -r 36000 -c 2 -b 16 src.wav synth 2 sine 440 && "
                           "sox src.wav LOOP.AIFF && flac --silent -o Take.flac src.wav && "
                           "ffmpeg -nostdin -i src.wav -c:a aac phone.m4a && "
                           "ffmpeg -nostdin -i src.wav -c:a libopus note.opus && rm src.wav";
  // The braces make one group of the steps, so the output of all of them is thrown away and not
  // only that of the last.
  ASSERT_EQ(std::system(("{ " + make + "; } >/dev/null 2>&1").c_str()), 0);
  OpenTestFolder();
  EXPECT_EQ(SortedCaptions(),
            (std::vector<std::string>{"LOOP.AIFF", "Take.flac", "note.opus", "phone.m4a"}));
  struct Case {
    const char* file;
    const char* type;
    const char* voice;
  };
  const Case cases[] = {{"LOOP.AIFF", "AIFF audio files", "LOOP.fzv"},
                        {"Take.flac", "FLAC audio files", "Take.fzv"},
                        {"phone.m4a", "MPEG-4 audio files", "phone.fzv"},
                        {"note.opus", "Opus audio files", "note.fzv"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Row(c.file)->text(1).toStdString(), c.type);
    Select(c.file);
    guitest::OpenMenu(window, "Convert1");
    ASSERT_TRUE(Action(window, "WavFZ1")->isEnabled());
    TBoxes boxes;
    Action(window, "WavFZ1")->trigger();
    EXPECT_TRUE(boxes.Shown.empty()) << boxes.Texts().front();
    // Every sample ffmpeg decodes, at the voice's 36 kHz.
    TAudio source;
    // Opened only for its sample rate, which is needed to work out how long the voice should be.
    source.Open(dir.File(c.file), nullptr);
    const std::string raw = dir.File("ffmpeg.raw");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -i '" + dir.File(c.file) +
                           "' -ac 1 -f s16le '" + raw + "'")
                              .c_str()),
              0);
    // Two bytes a sample in one channel, scaled to the voice's rate. Two seconds decoded at 48000
    // Hz give 192000 bytes, so 96000 samples, and 96000 * 36000 / 48000 = 72000.
    const double frames =
        static_cast<double>(fs::file_size(raw)) / 2 * 36000 / source.Format()->nSamplesPerSec;
    const testsupport::Bytes voice = testsupport::ReadFile(dir.File(c.voice));
    // An assertion and not an expectation, because the next line reads four bytes out of the
    // voice, which a short or empty file would not have.
    ASSERT_GT(voice.size(), 1024u);
    // The little-endian number at offset 4 of the voice is its length in samples. One sample
    // either way is allowed for rounding.
    EXPECT_NEAR(static_cast<double>(GetU32(voice.data() + 0x04)), frames, 1.0);
  }
}

// Checked, as it is unless the settings say otherwise, Wav -> FZ keeps the
// pitch: a 44.1 kHz sound becomes fewer samples at 36 kHz. Unchecked, the
// samples stay as they are. The choice is kept in the settings file.
TEST_F(MainWindowTest, ResampleToTheFZRateIsAChoiceTheSettingsKeep) {
  testsupport::WritePatternWav(dir.File("tone.wav"), 1, 44100, 16, 44100);
  OpenTestFolder();
  QAction* resample = Action(window, "Resample1");
  ASSERT_TRUE(resample->isCheckable());
  EXPECT_TRUE(resample->isChecked());
  EXPECT_EQ(resample->text().toStdString(), "&Resample to the FZ rate");

  const auto convert = [&](const char* output) {
    Select("tone.wav");
    TBoxes boxes;  // No to replacing: the next free name
    Action(window, "WavFZ1")->trigger();
    TAudio voice;
    voice.Open(dir.File(output), nullptr);
    EXPECT_TRUE(voice.IsValid()) << output;
    return fs::file_size(dir.File(output));
  };
  // One second of sound. The 72000 bytes take 71 blocks, so the file has 72 * 1024 = 73728 bytes
  // and not 73024. The tolerance of one block allows for that filling up.
  EXPECT_NEAR(static_cast<double>(convert("tone.fzv")), 1024 + 2 * 36000, 1024);
  resample->trigger();
  EXPECT_FALSE(ReadResampleToFZRate(dir.File("tolmira.ini")));
  // The rate is not changed now, so all 44100 samples are kept. The name is tone0.fzv because
  // tone.fzv is there and the empty answer list says No to replacing it.
  EXPECT_NEAR(static_cast<double>(convert("tone0.fzv")), 1024 + 2 * 44100, 1024);

  // A new window gets its settings only when it is told the file, so this shows that the choice
  // was saved and is also taken up again.
  TMainWindow again;
  again.SetSettingsFileName(dir.File("tolmira.ini"));
  EXPECT_FALSE(Action(again, "Resample1")->isChecked());
}

// Convert > Sampler memory: one of three, 2 MB unless the settings say
// otherwise, and the choice is kept for the next run.
TEST_F(MainWindowTest, TheSamplerMemoryIsOneChoiceTheSettingsKeep) {
  const std::string ini = dir.File("tolmira.ini");
  const char* const items[] = {"Memory1M1", "Memory2M1", "MemoryNone1"};
  // Gives every checked item and not just the first, so two checked at once, or none, fail the
  // comparisons below.
  const auto checked = [&](const TMainWindow& form) {
    std::vector<std::string> names;
    for (const char* item : items)
      if (Action(form, item)->isChecked()) names.push_back(item);
    return names;
  };
  auto* memory = Find<QMenu>(window, "SamplerMemory1");
  EXPECT_EQ(memory->title().toStdString(), "Sampler &memory");
  EXPECT_TRUE(Find<QMenu>(window, "Convert1")->actions().contains(memory->menuAction()));
  std::vector<std::string> captions;
  for (const QAction* item : memory->actions()) {
    EXPECT_TRUE(item->isCheckable());
    captions.push_back(item->text().toStdString());
  }
  EXPECT_EQ(captions, (std::vector<std::string>{
                          "&1 MB (FZ-1)", "&2 MB (expanded FZ-1, FZ-10M, FZ-20M)", "&No check"}));
  EXPECT_EQ(checked(window), (std::vector<std::string>{"Memory2M1"}));
  EXPECT_EQ(window.SamplerMemory(), TSamplerMemory::sm2M);
  EXPECT_FALSE(fs::exists(ini)) << "showing the setting writes nothing";

  // The window starts at 2 MB, so each choice in this order is a real change. Ending on 2 MB also
  // shows that the default is written over an earlier choice.
  const std::pair<const char*, TSamplerMemory> choices[] = {{"Memory1M1", TSamplerMemory::sm1M},
                                                            {"MemoryNone1", TSamplerMemory::smNone},
                                                            {"Memory2M1", TSamplerMemory::sm2M}};
  for (const auto& [item, expected] : choices) {
    SCOPED_TRACE(item);
    Action(window, item)->trigger();
    EXPECT_EQ(checked(window), std::vector<std::string>{item});
    EXPECT_EQ(window.SamplerMemory(), expected);
    EXPECT_EQ(ReadSamplerMemory(ini), expected);
    TMainWindow again;
    again.SetSettingsFileName(ini);
    EXPECT_EQ(checked(again), std::vector<std::string>{item});
  }
  // Checking the checked item again leaves it checked.
  Action(window, "Memory2M1")->trigger();
  EXPECT_EQ(checked(window), (std::vector<std::string>{"Memory2M1"}));
}

// A voice too large for the sampler is refused in an error box and nothing
// is listed; a written one's warnings follow in one box once it is selected.
TEST_F(MainWindowTest, AConversionShowsItsRefusalOrItsWarnings) {
  WriteFile(dir.File("tone.fzv"), {1});
  OpenTestFolder();
  WriteFile(dir.File("late.wav"), {1});  // shows only when the folder is listed again

  TBoxes boxes;
  // The result is filled in by hand, so that the showing is tested without making a sound too
  // large to fit. 2100 blocks are more than the 2048 of 1024 bytes in 2 MB.
  TConversion refused;
  refused.Result = TConvertResult::TooLargeForMemory;
  refused.Refusal = "tone.wav needs 2100 wave blocks of sampler memory";
  window.ShowConversion(refused);
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkError);
  EXPECT_EQ(boxes.Shown[0].Text, refused.Refusal);
  // late.wav is still missing, which shows that a refused conversion does not list the folder
  // again.
  EXPECT_EQ(Captions(Files()), (std::vector<std::string>{"tone.fzv"}));
  EXPECT_EQ(window.statusBar()->currentMessage().toStdString(), "");

  TConversion written;
  written.OutputName = dir.File("tone.fzv");
  written.Warnings = {"first warning", "second warning"};
  std::vector<TMessageBox> shown;
  std::string selectedAtTheBox;
  {
    // A handler of its own instead of TBoxes, because the selection has to be read at the moment
    // the box comes up. That shows the order: the file is listed and selected first, then the
    // warnings follow.
    ScopedMessageBoxHandler seeing([&](const TMessageBox& box) {
      shown.push_back(box);
      selectedAtTheBox = window.SelectedFile();
      return TBoxAnswer::Ok;
    });
    window.ShowConversion(written);
  }
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Kind, TMessageBoxKind::mbkInformation);
  // Several warnings share one box, parted by a carriage return.
  EXPECT_EQ(shown[0].Text, "first warning\rsecond warning");
  EXPECT_EQ(selectedAtTheBox, dir.File("tone.fzv"));
  // Here late.wav has appeared, so a written conversion does list the folder again.
  EXPECT_EQ(SortedCaptions(), (std::vector<std::string>{"late.wav", "tone.fzv"}));
}

TEST_F(MainWindowTest, FZToWavMakesAWaveFileOfTheFirstVoice) {
  testsupport::WriteFZVoice(dir.File("kick.fzv"), 512);
  // A file of one byte stands in the way. After No it must still have that size, and the sound
  // goes to kick0.wav.
  WriteFile(dir.File("kick.wav"), {1});
  OpenTestFolder();
  Select("kick.fzv");

  TBoxes boxes;
  boxes.Answers = {TBoxAnswer::No};
  Action(window, "FZWav1")->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkQuestion);
  ASSERT_NE(Row("kick0.wav"), nullptr);
  TAudio made;
  made.Open(dir.File("kick0.wav"), nullptr);
  ASSERT_TRUE(made.IsValid());
  EXPECT_EQ(made.Format()->nChannels, 1);
  EXPECT_EQ(made.Format()->nSamplesPerSec, 36000u);
  EXPECT_EQ(made.Format()->wBitsPerSample, 16);
  EXPECT_EQ(fs::file_size(dir.File("kick.wav")), 1u);
}

// Help opens in a window of the program, whose links lead from page to page;
// Contact and the web page are there only with an address set at build time.
TEST_F(MainWindowTest, HelpAboutContactAndTheWebPage) {
  guitest::TUrlRecorder urls({"file", "mailto", "http", "https"});
  TBoxes boxes;

  Action(window, "About1")->trigger();
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Caption, "Information");
  // Looks only at the start of the text, up to the empty line. The next check asks that something
  // follows it, whatever it is.
  EXPECT_EQ(boxes.Shown[0].Text.rfind("Tolmira 1.0\r\r", 0), 0u);
  EXPECT_GT(boxes.Shown[0].Text.size(), std::string("Tolmira 1.0\r\r").size());

  window.show();
  QTest::keyClick(&window, Qt::Key_F1);
  auto* help = window.findChild<QWidget*>("HelpWindow");
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  auto* browser = help->findChild<QTextBrowser*>("HelpBrowser");
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->source().isLocalFile()) << "help pages in the build";
  EXPECT_TRUE(browser->toPlainText().contains("Converting"));
  // Resolved against the page being shown, as a link on that page would be, so the new address is
  // again a local file.
  browser->setSource(browser->source().resolved(QUrl("convert.html")));
  EXPECT_EQ(help->windowTitle(), "Converting - Tolmira help");
  EXPECT_TRUE(urls.Opened.empty()) << "no browser needed";

  // Held against the address itself, so the test passes both for a build with one and for a build
  // without.
  EXPECT_EQ(Action(window, "Contact1")->isVisible(), !ContactAddress().empty());
  EXPECT_EQ(Action(window, "GototheTolmirawebpage1")->isVisible(), !WebPageAddress().empty());

  QTest::keyClick(browser, Qt::Key_Escape);
  EXPECT_FALSE(help->isVisible()) << "Esc closes the help";
}

// The menus the help names are the window's, and every link between the
// pages leads to a page and a place on it.
TEST_F(MainWindowTest, TheHelpNamesTheMenuItemsThereAreAndItsLinksLeadSomewhere) {
  const QDir pages(QFileInfo(HelpContentsUrl().toLocalFile()).absolutePath());
  auto text = [&](const QString& page) {
    QFile file(pages.filePath(page));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
    return QString::fromUtf8(file.readAll());
  };
  // Without the access keys and a dialog's "...".
  auto plain = [](QString caption) {
    // The order matters: the page's "&gt;" has to become ">" before every & is removed, or "gt;"
    // would be left over. On a caption from the window only the & of the access key goes, so
    // "&Resample" becomes "Resample".
    caption.replace("&gt;", ">").remove(QChar('&'));
    return caption.endsWith("...") ? caption.chopped(3) : caption;
  };

  QString menu;
  // Takes the first two cells of a table row, the menu and the command. A cell with markup inside
  // does not match.
  const QRegularExpression row("<tr><td>([^<]*)</td><td>([^<]*)</td>");
  int rows = 0;
  for (auto match = row.globalMatch(text("index.html")); match.hasNext(); ++rows) {
    const QRegularExpressionMatch item = match.next();
    // Only the first row of a menu needs to name it. An empty first cell keeps the name from the
    // rows above.
    if (!item.captured(1).isEmpty()) menu = item.captured(1);
    const QString command = plain(item.captured(2));
    bool found = false;
    for (const QMenu* bar : window.menuBar()->findChildren<QMenu*>())
      if (plain(bar->title()) == menu)
        for (const QAction* action : bar->actions())
          found = found || (plain(action->text()) == command && action->isVisible());
    EXPECT_TRUE(found) << menu.toStdString() << " > " << command.toStdString();
  }
  // Keeps the loop from passing with nothing checked, if the page's table should change so that
  // the pattern no longer finds its rows.
  EXPECT_GT(rows, 10);

  // The first group is the page and the second the place on it. Since the first may not hold a
  // colon, links with a scheme such as mailto: are passed over. "convert.html#x" gives
  // "convert.html" and "x"; "#x" gives an empty page, which stands for the page the link is on.
  const QRegularExpression link("href=\"([^\":#]*)(?:#([^\"]*))?\"");
  for (const QString& page : pages.entryList({"*.html"})) {
    for (auto match = link.globalMatch(text(page)); match.hasNext();) {
      const QRegularExpressionMatch target = match.next();
      const QString file = target.captured(1).isEmpty() ? page : target.captured(1);
      ASSERT_TRUE(pages.exists(file)) << page.toStdString() << ": " << file.toStdString();
      if (target.captured(2).isEmpty()) continue;
      EXPECT_TRUE(text(file).contains("id=\"" + target.captured(2) + "\""))
          << page.toStdString() << ": " << file.toStdString() << "#"
          << target.captured(2).toStdString();
    }
  }
  // The page links are words apart.
  EXPECT_FALSE(text("index.html").contains("</a><a")) << "links run together";
}

// The folder, size and sorting of one run are those of the next.
TEST_F(MainWindowTest, TheNextRunStartsWhereTheLastOneEnded) {
  fs::create_directory(dir.Path() / "sounds");
  window.show();
  Open((dir.Path() / "sounds").string());
  // An odd size, so that finding it again in the next window is not a matter of chance.
  window.resize(777, 444);
  Files().sortByColumn(2, Qt::DescendingOrder);
  window.close();

  TMainWindow next;
  // Size and sorting are taken up at this call, after the window is made, and only what the first
  // window left in the file can supply them.
  next.SetSettingsFileName(dir.File("tolmira.ini"));
  EXPECT_EQ(next.size(), QSize(777, 444));
  EXPECT_EQ(Find<QTreeWidget>(next, "lvFiles")->sortColumn(), 2);
  EXPECT_EQ(Find<QTreeWidget>(next, "lvFiles")->header()->sortIndicatorOrder(),
            Qt::DescendingOrder);
  // The folder is chosen when the window is made: a new window reads it.
  EXPECT_EQ(ReadProfileString("Window", "FOLDER", "", dir.File("tolmira.ini")),
            (dir.Path() / "sounds").string());
}

// F2 renames, offering the name an FZ voice keeps inside; never over another file.
TEST_F(MainWindowTest, F2RenamesTheSelectedFileButReplacesNone) {
  testsupport::WriteFZVoice(dir.File("FZ_5E0006C3.fzv"), 512);
  WriteFile(dir.File("taken.fzv"), {1});
  OpenTestFolder();
  Select("FZ_5E0006C3.fzv");

  TBoxes boxes;
  QString offered, chosen;
  // The name a dialog offers and the part of it chosen, then the one typed in.
  auto rename = [&](const QString& typed) {
    return guitest::RunModal(
        [this] { QTest::keyClick(&Files(), Qt::Key_F2); },
        {{[] {
            // Waits until part of the name is selected and not just until the dialog is up,
            // because the next step records that selection.
            auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            return input && input->isVisible() && input->findChild<QLineEdit*>() &&
                   input->findChild<QLineEdit*>()->hasSelectedText();
          },
          [&] {
            auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            offered = input->textValue();
            chosen = input->findChild<QLineEdit*>()->selectedText();
            input->setTextValue(typed);
            input->accept();
          }}});
  };
  // The name is typed without an extension and gets the one of the file, so "taken" means
  // taken.fzv and meets the file that is there.
  ASSERT_EQ(rename("taken"), 1u);
  EXPECT_EQ(offered.toStdString(), "FZ_5E0006C3.fzv") << "the voice keeps its file's name";
  EXPECT_EQ(chosen.toStdString(), "FZ_5E0006C3") << "the extension is left out of the choice";
  ASSERT_EQ(boxes.Texts(), (std::vector<std::string>{
                               "Cannot rename \"FZ_5E0006C3.fzv\" to \"taken.fzv\": a file of "
                               "that name is there"}));
  EXPECT_EQ(testsupport::ReadFile(dir.File("taken.fzv")), (testsupport::Bytes{1}));

  // The refused attempt has left the first file in place and selected, so F2 can be pressed again
  // straight away.
  ASSERT_EQ(rename("strings"), 1u);
  EXPECT_FALSE(fs::exists(dir.File("FZ_5E0006C3.fzv")));
  ASSERT_TRUE(fs::exists(dir.File("strings.fzv")));
  EXPECT_EQ(Files().currentItem(), Row("strings.fzv"));
}

// An environment variable set for as long as the test runs.
class TScopedVariable {
 public:
  TScopedVariable(const char* name, const std::string& value) : name_(name) {
    // The old value is copied, because setenv() may change or free the text that getenv() points
    // to.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~TScopedVariable() {
    // A variable that was not set before is removed again. Setting it to an empty text would not
    // be the same, as programs can tell the two apart.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object. The uses here pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// The scratch folders of the commands go to the test's own temporary
// folder, which is empty again once each command is done.
class TTemporaryFolder {
 public:
  // TMPDIR names the folder a moment before it is created. If creating it throws, variable_ is
  // already built and its destructor puts the old value back.
  explicit TTemporaryFolder(const std::string& path) : path_(path), variable_("TMPDIR", path) {
    fs::create_directory(path);
  }
  bool Empty() const { return fs::is_empty(path_); }

 private:
  std::string path_;
  TScopedVariable variable_;
};

TEST_F(MainWindowTest, DeleteMovesTheSelectedFileToTheTrashAfterAsking) {
  // The desktop's trash of the test, on the files' own disk.
  const TScopedVariable data("XDG_DATA_HOME", dir.File("data"));
  testsupport::WriteFZVoice(dir.File("Piano.fzv"), 512);
  OpenTestFolder();
  Select("Piano.fzv");
  TBoxes boxes;
  boxes.Answers = {TBoxAnswer::No};
  QTest::keyClick(&Files(), Qt::Key_Delete);
  ASSERT_EQ(boxes.Texts(), (std::vector<std::string>{"Move Piano.fzv to the trash?"}));
  EXPECT_TRUE(fs::exists(dir.File("Piano.fzv")));
  boxes.Answers = {TBoxAnswer::Yes};
  QTest::keyClick(&Files(), Qt::Key_Delete);
  EXPECT_FALSE(fs::exists(dir.File("Piano.fzv")));
  // The desktop's trash keeps the files themselves in Trash/files below XDG_DATA_HOME. Finding the
  // voice there shows that it was moved and can be brought back.
  EXPECT_TRUE(fs::exists(dir.File("data/Trash/files/Piano.fzv")));
  EXPECT_EQ(Row("Piano.fzv"), nullptr);
  EXPECT_EQ(boxes.Shown.size(), 2u);
}

TEST_F(MainWindowTest, ADiskImageOpensLikeAFolder) {
  // Made before any command runs and kept to the end of the test, so that Empty() can be asked
  // after each of them.
  const TTemporaryFolder temporary(dir.File("tmp"));
  fs::create_directory(dir.File("src"));
  testsupport::WriteFZVoice(dir.File("src/tone.fzv"), 3000);
  testsupport::WriteFZBank(dir.File("src/strings.fzb"), 2, 1000);
  const std::string image = dir.File("Gotek.img");
  ASSERT_TRUE(NewDiskImageFile(image, "MY DISK", false).Ok());
  ASSERT_TRUE(AddToDiskImage(image, {dir.File("src/tone.fzv")}).Ok());
  OpenTestFolder();
  ASSERT_NE(Row("Gotek.img"), nullptr);
  EXPECT_EQ(Row("Gotek.img")->text(1).toStdString(), "FZ disk image");

  Select("Gotek.img");
  QTest::keyClick(&Files(), Qt::Key_Return);
  ASSERT_EQ(window.OpenImage(), image);
  EXPECT_EQ(Captions(Files()), (std::vector<std::string>{"..", "tone"}));
  EXPECT_EQ(Row("tone")->text(1).toStdString(), "FZ voice");
  // 3000 samples are 6000 bytes, so 6 blocks of 1024, and with the one in front of them 7 * 1024
  // bytes.
  EXPECT_EQ(Row("tone")->text(2).toStdString(), "7.00 KB");
  EXPECT_EQ(window.statusBar()->currentMessage().toStdString(),
            "Gotek.img: label MY DISK, 1 file, 1.24 MB free");

  // Commands on a file of the image read a copy, and Convert writes beside
  // the image.
  Select("tone");
  guitest::OpenMenu(window, "Convert1");
  EXPECT_TRUE(Action(window, "FZWav1")->isEnabled());
  EXPECT_FALSE(Action(window, "WavFZ1")->isEnabled());
  guitest::OpenMenu(window, "MIDI1");
  EXPECT_TRUE(Action(window, "Send1")->isEnabled());
  TBoxes boxes;
  Action(window, "FZWav1")->trigger();
  EXPECT_TRUE(boxes.Shown.empty()) << boxes.Texts().front();
  // Written into the folder that holds the image, since the image itself cannot take a WAV file.
  // The copy that was read has to be gone by then.
  EXPECT_TRUE(fs::exists(dir.File("tone.wav")));
  EXPECT_TRUE(temporary.Empty());
  Action(window, "Extract1")->trigger();
  EXPECT_EQ(window.statusBar()->currentMessage().toStdString(),
            "Extracted tone.fzv to " + dir.Path().string());
  const testsupport::Bytes extracted = testsupport::ReadFile(dir.File("tone.fzv"));
  const testsupport::Bytes source = testsupport::ReadFile(dir.File("src/tone.fzv"));
  // A disk keeps a file in whole sectors, so the extracted copy may be longer than its source.
  // Only the length of the source is compared.
  ASSERT_GE(extracted.size(), source.size());
  EXPECT_TRUE(std::equal(source.begin(), source.end(), extracted.begin()));

  // Files dropped on the open image are added to it.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.File("src/strings.fzb")))});
  // As a drag goes: entered, moved, dropped below the rows.
  const QPoint below(5, Files().viewport()->height() - 5);
  // The events are sent to the viewport, the part of the list that gets drops, and at a point
  // below the last row, so that no row is the target. The list must accept the move before the
  // drop is tried.
  QDragEnterEvent enter(below, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Files().viewport(), &enter);
  QDragMoveEvent move(below, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Files().viewport(), &move);
  EXPECT_TRUE(move.isAccepted());
  QDropEvent drop(QPointF(below), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Files().viewport(), &drop);
  EXPECT_TRUE(boxes.Shown.empty()) << boxes.Texts().front();
  ASSERT_EQ(SortedCaptions(), (std::vector<std::string>{"..", "strings", "tone"}));
  EXPECT_EQ(Row("strings")->text(1).toStdString(), "FZ bank");

  // Remove asks first; Delete is its key.
  Select("tone");
  boxes.Answers = {TBoxAnswer::No};
  QTest::keyClick(&Files(), Qt::Key_Delete);
  ASSERT_EQ(boxes.Texts(), (std::vector<std::string>{"Remove tone from Gotek.img?"}));
  EXPECT_NE(Row("tone"), nullptr);
  boxes.Answers = {TBoxAnswer::Yes};
  Action(window, "RemoveFromDisk1")->trigger();
  EXPECT_EQ(SortedCaptions(), (std::vector<std::string>{"..", "strings"}));
  ASSERT_TRUE(ListDiskImageFile(image).Image);
  // Read from the image on disk and not from the window, so the file must really have been removed
  // there and not just from the rows.
  EXPECT_EQ(ListDiskImageFile(image).Image->Files.size(), 1u);

  // ".." goes back to the folder, the image selected.
  Select("..");
  QTest::keyClick(&Files(), Qt::Key_Return);
  EXPECT_TRUE(window.OpenImage().empty());
  EXPECT_EQ(Files().currentItem(), Row("Gotek.img"));
  // Asked again after the files were dropped and removed: those commands too must leave no scratch
  // files behind.
  EXPECT_TRUE(temporary.Empty());

  // File > New disk image: named after the label, never over another.
  const size_t steps = guitest::RunModal(
      [this] { Action(window, "NewDiskImage1")->trigger(); },
      {{[] { return qobject_cast<QInputDialog*>(QApplication::activeModalWidget()) != nullptr; },
        [] {
          auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
          input->setTextValue("Gotek");
          input->accept();
        }}});
  ASSERT_EQ(steps, 1u);
  // The label gives the file name. Gotek.img is there already, so the new image becomes
  // Gotek0.img, while the label inside stays "Gotek".
  EXPECT_EQ(Files().currentItem(), Row("Gotek0.img"));
  ASSERT_TRUE(ListDiskImageFile(dir.File("Gotek0.img")).Image);
  EXPECT_EQ(ListDiskImageFile(dir.File("Gotek0.img")).Image->Label, "Gotek");

  // An image gone while it is open: said in a box, and back to the folder.
  window.OpenDiskImage(dir.File("Gotek0.img"));
  fs::remove(dir.File("Gotek0.img"));
  boxes.Shown.clear();
  // F5 reads the image again and finds it gone. The window then shows the folder as it now is,
  // without a row for the image.
  QTest::keyClick(&Files(), Qt::Key_F5);
  ASSERT_EQ(boxes.Shown.size(), 1u);
  EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkError);
  EXPECT_TRUE(window.OpenImage().empty());
  EXPECT_EQ(Row("Gotek0.img"), nullptr);
}

TEST_F(MainWindowTest, CtrlQClosesTheWindow) {
  QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace tolmira
