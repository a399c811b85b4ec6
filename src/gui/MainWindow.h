#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ShellFileInfo.h"
#include "convert/Conversions.h"
#include "convert/InstrumentFiles.h"
#include "voice/SamplerMemory.h"

class QAction;
class QActionGroup;
class QFileSystemModel;
class QLabel;
class QMenu;
class QSplitter;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace tolmira {

class TFileList;
class TTransferDialog;
class THelpWindow;
class TScratchFolder;
struct TDiskListing;
class TPlayback;
enum class TTransferDirection;
struct TTransferSettings;
struct TConversion;

// The main window: the folder tree, the audio files of the selected folder,
// the menus and the status bar. Its widgets and menu items carry their names
// as object names ("lvFiles", "Play1", ...). Every command works on the
// selected file (the selected row's full path) through the shared core.

class TMainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainWindow(QWidget* parent = nullptr);
  ~TMainWindow() override;

  // The selected row's full path; empty when no row is selected or the row
  // is a file of an open disk image.
  std::string SelectedFile() const;
  // The path of the folder selected in the tree; empty when there is none.
  std::string SelectedFolder() const;
  // Selects the folder in the tree (which lists it); false when the tree has
  // no such folder.
  bool SelectFolder(const std::string& path);

  // Play and Stop, with the player and the audio source; none once the
  // window has closed.
  TPlayback* Playback() const { return playback_.get(); }

  const std::string& SettingsFileName() const { return settingsFileName_; }
  // The settings file, and the choices the window keeps in it.
  void SetSettingsFileName(const std::string& fileName);

  // Lists the selected folder again, or the open disk image.
  void ShellTreeChange();

  // A disk image opened in the list like a folder: its files are rows, and
  // Properties, Play, Send and Convert work on a copy of the selected one,
  // extracted into a scratch folder that goes when the command is done
  // (Play's when the next file plays). Convert and Extract write beside the
  // image. The ".." row, Backspace or another folder leave it.
  void OpenDiskImage(const std::string& image);
  void LeaveDiskImage();
  const std::string& OpenImage() const { return openImage_; }
  void ExtractSelected();
  void AddChosenFilesToDisk();
  // Adds the files to the image (converting sounds and instruments on the
  // way) and lists it again when it is open.
  void AddFilesToDisk(const std::string& image, const std::vector<std::string>& files);
  // Asks first.
  void RemoveSelectedFromDisk();
  // File > New disk image: an empty image in the selected folder, named
  // after the label the user gives.
  void MakeNewDiskImage();

  // The commands.
  void QuitProgram();
  void ShowProperties();
  void PlaySelected();
  void StopPlaying();
  void UpdateMidiMenu();
  void SendSelected();
  void ReceiveIntoFolder();
  void EditMidiSettings();
  void UpdateConvertMenu();
  // F2: renames the selected file, never over another.
  void RenameSelected();
  // Delete: the selected file to the desktop's trash, after asking.
  void MoveToTrash();
  void SelectFileRow(const std::string& path);
  // A file the window has just made, selected and named in the status bar
  // after what ("Wrote ", "Received ").
  void ShowNewFile(const std::string& path, const std::string& what);
  // A transfer of path with the settings file's settings and the memory of
  // Convert > Sampler memory.
  TTransferSettings TransferSettings(TTransferDirection direction, const std::string& path) const;
  // The stored ports' places in the dialog's device lists, found by their
  // names, as the settings' ports; false, after a box for each, when one is
  // not there, or after one box saying why when there are no devices to
  // choose from.
  bool FindStoredPorts(const TTransferDialog& dialog, TTransferSettings& settings);
  // Lists the folder again after a conversion and selects what it wrote,
  // then shows its warnings; a voice too large for the sampler's memory is
  // refused in an error box and nothing is listed.
  void ShowConversion(const TConversion& conversion);
  // Convert > Sampler memory: what conversions and sends are held to.
  TSamplerMemory SamplerMemory() const;
  // Wav -> FZ as the menu's choices have it.
  TWavToFZOptions ConvertOptions() const;
  void ConvertSelectedToVoice();
  void ConvertSelectedToWav();
  // Instruments: the selected dump's voices and banks as WAV and SFZ files in
  // a folder beside it; the selected .sfz file, or the folder's WAV files, as
  // a bank dump beside it. Existing files are replaced only when the user
  // says so, and a bank too large for the memory is made at a lower rate
  // only when the user says so.
  void ConvertSelectedToSfz();
  void ConvertSelectedSfzToBank();
  void ConvertFolderToBank();
  void MakeBank(const std::string& source);
  // Lists the folder again, selects select and shows done with the
  // warnings, or the error.
  void ShowInstrument(const TInstrumentResult& result, const std::string& select,
                      const std::string& done);
  void ShowHelp();
  void ShowAbout();
  void OpenContactPage();
  void OpenWebPage();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateWidgets();
  void CreateShellTree();
  void CreateFileList();
  void CreateMenus();
  QAction* AddCommand(QMenu* menu, const char* name, const char* caption,
                      void (TMainWindow::*handler)());
  void FormCreate();
  void FormPaint();
  void FormClose();
  void SelectHomeFolder();
  // The folder, size, place, splitter and the list's sorting are kept in the
  // settings file between runs ([Window]).
  bool RestoreFolder();
  void RestoreLayout();
  void SaveLayout();
  void RevealSelectedFolder();
  void lvFilesKeyDown(int key);
  void lvFilesDblClick();
  void ShellTreeKeyUp(int key);
  void ShowFileListPop(const QPoint& position);
  bool Playing() const;
  void ListDiskImage();
  // The selected row's place in the open image's directory; -1 for the ".."
  // row; none for any other row.
  std::optional<int> SelectedDiskEntry() const;
  // The disk image the selected row is (in a folder), or the open one.
  std::string DiskImageTarget() const;
  // The folder Convert and Extract write to: the open image's, or the tree's.
  std::string OutputFolder() const;
  // Enter, Space and a double click open an image and leave it by "..".
  bool OpenOrLeaveSelected();
  // A file to read for the selected row: the file itself, or a copy of a
  // disk image's file that lives as long as Scratch. Empty Path when there
  // is none (an error box has said why).
  struct TWorkFile {
    std::string Path;
    std::unique_ptr<TScratchFolder> Scratch;
  };
  TWorkFile SelectedWorkFile();
  void DumpToSfz(const std::string& dump, const std::string& namedAs);
  // Where a conversion of the work file is named as if it were: a copy
  // beside the open image.
  std::string BesideOutput(const TWorkFile& work) const;
  uint8_t SelectedDiskKind() const;
  // "NAME.img: label L, 3 files, 1.00 MB free", and the damaged files, of
  // the image as it was read.
  static std::string DiskImageSummary(const std::string& image, const TDiskListing& listing);

  QTreeView* ShellTree_ = nullptr;
  QFileSystemModel* folders_ = nullptr;
  QSplitter* Splitter1_ = nullptr;
  TFileList* lvFiles_ = nullptr;
  QMenu* FileListPop_ = nullptr;
  QLabel* lblPlaying_ = nullptr;
  QAction* Extract1_ = nullptr;
  QAction* AddToDisk1_ = nullptr;
  QAction* RemoveFromDisk1_ = nullptr;
  QAction* Rename1_ = nullptr;
  QAction* Play1_ = nullptr;
  QAction* Stop1_ = nullptr;
  QAction* Send1_ = nullptr;
  QAction* Receive1_ = nullptr;
  QAction* Settings1_ = nullptr;
  QAction* WavFZ1_ = nullptr;
  QAction* FZWav1_ = nullptr;
  QAction* FZSfz1_ = nullptr;
  QAction* SfzFZ1_ = nullptr;
  QAction* FolderFZ1_ = nullptr;
  QAction* Resample1_ = nullptr;
  QActionGroup* SamplerMemory1_ = nullptr;
  THelpWindow* help_ = nullptr;

  std::unique_ptr<TPlayback> playback_;
  // The copy of a disk image's file that plays.
  std::unique_ptr<TScratchFolder> playingCopy_;
  std::string openImage_;
  QString revealing_;  // the folder kept in view until the user takes over the tree
  bool firstPaint_ = true;
  bool closed_ = false;
  std::string settingsFileName_;
  TShellFileInfo shellInfo_;
};

}  // namespace tolmira
