#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>
#include <string>

#include "ShellFileInfo.h"
#include "convert/InstrumentFiles.h"
#include "voice/SamplerMemory.h"

class QAction;
class QActionGroup;
class QFileSystemModel;
class QMenu;
class QSplitter;
class QTreeView;
class QTreeWidget;

namespace tolmira {

class TForm3;
class THelpWindow;
class TPlayback;
enum class TTransferDirection;
struct TTransferSettings;
struct TConversion;

// The main window: the folder tree, the audio files of the selected folder,
// the menus and the status bar. Its widgets and menu items carry their names
// as object names ("lvFiles", "Play1", ...). Every command works on the
// selected file (the selected row's full path) through the shared core.

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The selected row's full path; empty when no row is selected.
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

  // Lists the selected folder again.
  void ShellTreeChange();

  // The commands.
  void Quit1Click();
  void Properties1Click();
  void Play1Click();
  void Stop1Click();
  void MIDI1Click();
  void Send1Click();
  void Receive1Click();
  void Settings1Click();
  void Convert1Click();
  // F2: renames the selected file, never over another.
  void Rename1Click();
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
  bool FindStoredPorts(const TForm3& dialog, TTransferSettings& settings);
  // Lists the folder again after a conversion and selects what it wrote,
  // then shows its warnings; a voice too large for the sampler's memory is
  // refused in an error box and nothing is listed.
  void ShowConversion(const TConversion& conversion);
  // Convert > Sampler memory: what conversions and sends are held to.
  TSamplerMemory SamplerMemory() const;
  void WavFZ1Click();
  void FZWav1Click();
  // Instruments: the selected dump's voices and banks as WAV and SFZ files in
  // a folder beside it; the selected .sfz file, or the folder's WAV files, as
  // a bank dump beside it. Existing files are replaced only when the user
  // says so, and a bank too large for the memory is made at a lower rate
  // only when the user says so.
  void FZSfz1Click();
  void SfzFZ1Click();
  void FolderFZ1Click();
  void MakeBank(const std::string& source);
  // Lists the folder again, selects select and shows done with the
  // warnings, or the error.
  void ShowInstrument(const TInstrumentResult& result, const std::string& select,
                      const std::string& done);
  void TolmiraHelp1Click();
  void About1Click();
  void Contact1Click();
  void GototheTolmirawebpage1Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateWidgets();
  void CreateShellTree();
  void CreateFileList();
  void CreateMenus();
  QAction* AddCommand(QMenu* menu, const char* name, const char* caption,
                      void (TForm1::*handler)());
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

  QTreeView* ShellTree_ = nullptr;
  QFileSystemModel* folders_ = nullptr;
  QSplitter* Splitter1_ = nullptr;
  QTreeWidget* lvFiles_ = nullptr;
  QMenu* FileListPop_ = nullptr;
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
  QString revealing_;  // the folder kept in view until the user takes over the tree
  bool firstPaint_ = true;
  bool closed_ = false;
  std::string settingsFileName_;
  TShellFileInfo shellInfo_;
};

}  // namespace tolmira
