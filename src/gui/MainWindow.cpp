/*
 * Builds the main window, a folder tree beside a file list with the menus above, and runs its
 * commands. A folder selected in the tree fills the list through ShellTreeChange, which lists the
 * open disk image instead while openImage_ is set. Commands read the selection when they run, hand
 * the work to the converters, the player or the transfer dialog, then list again and select the
 * result. Menu commands pass through RunCommand, so an exception ends in an error box. Choices and
 * layout are kept in the settings file, and FormClose stops playback before the window goes.
 */
#include "MainWindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "AppIcon.h"
#include "Application.h"
#include "FileList.h"
#include "HelpWindow.h"
#include "MessageBoxes.h"
#include "MidiSettingsDialog.h"
#include "Playback.h"
#include "ProductSettings.h"
#include "PropertiesDialog.h"
#include "SettingsFile.h"
#include "TransferDialog.h"
#include "audio/Audio.h"
#include "convert/Conversions.h"
#include "convert/DiskImageFiles.h"
#include "convert/DumpToSfz.h"
#include "convert/SamplerFootprint.h"
#include "convert/SfzToDump.h"
#include "devices/midi/MidiSystems.h"
#include "files/FileListing.h"
#include "files/ScratchFolder.h"
#include "files/SizeText.h"
#include "settings/MyIniFiles.h"
#include "streams/FZFormat.h"
#include "streams/FileNames.h"
#include "streams/FileStream.h"
#include "streams/Formats.h"
#include "streams/StagedFile.h"

namespace tolmira {

namespace {

// Room for a folder's names in today's desktop fonts; never more than the
// screen has.
constexpr int kWindowWidth = 1000;
constexpr int kWindowHeight = 650;
constexpr int kTreeWidth = 185;
// As the window narrows, the tree gives way before the list does.
constexpr double kTreeShareAtMost = 0.3;
constexpr int kSplitterWidth = 8;
constexpr int kTreeIndent = 20;
constexpr int kSizeColumnWidth = 100;

// A warning as a line of a box: it begins with a capital.
std::string Sentence(std::string text) {
  // Plain a to z alone is changed; a digit, a sign or an accented letter stays as it is. 'r' - 'a'
  // + 'A' gives 'R'.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// An output file that exists is replaced only when the user says so.
TOverwritePolicy AskBeforeReplacing() {
  return TOverwritePolicy::Asking([](const std::string& question) {
    // Whatever is not a Yes keeps the existing file.
    return AskQuestion(question, false) == TBoxAnswer::Yes ? TReplaceAnswer::Replace
                                                           : TReplaceAnswer::Keep;
  });
}

// The sounds the list shows; instruments and disk images come with them.
bool IsAudioExtension(std::string_view extension) { return FormatList().IsRegistered(extension); }

// One entry of the sampler memory menu: the action's object name, its caption, and the value kept
// in the action's data.
struct TMemoryChoice {
  const char* Name;
  const char* Caption;
  TSamplerMemory Memory;
};
constexpr TMemoryChoice kMemoryChoices[] = {
    {"Memory1M1", "&1 MB (FZ-1)", TSamplerMemory::sm1M},
    {"Memory2M1", "&2 MB (expanded FZ-1, FZ-10M, FZ-20M)", TSamplerMemory::sm2M},
    {"MemoryNone1", "&No check", TSamplerMemory::smNone}};

}  // namespace

// The order matters. The menus and widgets must exist before FormCreate connects the player to
// them and checks the stored choices, and the stored folder can be read once FormCreate has set
// the settings file name.
TMainWindow::TMainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainWindow");
  CreateWidgets();
  CreateMenus();
  FormCreate();
  if (!RestoreFolder()) SelectHomeFolder();
}

// For a window destroyed without being closed; after a close, FormClose returns at once.
TMainWindow::~TMainWindow() { FormClose(); }

void TMainWindow::CreateWidgets() {
  resize(kWindowWidth, kWindowHeight);
  setWindowIcon(AppIcon());
  CreateShellTree();
  CreateFileList();

  Splitter1_ = new QSplitter(Qt::Horizontal);
  Splitter1_->setObjectName("Splitter1");
  Splitter1_->setHandleWidth(kSplitterWidth);
  // Neither pane can be dragged down to nothing.
  Splitter1_->setChildrenCollapsible(false);
  Splitter1_->addWidget(ShellTree_);
  Splitter1_->addWidget(lvFiles_);
  // Extra width goes to the list; the tree keeps its own.
  Splitter1_->setStretchFactor(0, 0);
  Splitter1_->setStretchFactor(1, 1);
  // 185 for the tree and 1000 - 185 - 8 = 807 for the list.
  Splitter1_->setSizes({kTreeWidth, kWindowWidth - kTreeWidth - kSplitterWidth});
  setCentralWidget(Splitter1_);

  statusBar()->setObjectName("StatusBar");
  statusBar()->setSizeGripEnabled(false);
  // A permanent widget is not covered by the passing messages of the status bar.
  lblPlaying_ = new QLabel;
  lblPlaying_->setObjectName("lblPlaying");
  statusBar()->addPermanentWidget(lblPlaying_);

  FileListPop_ = new QMenu(this);
  FileListPop_->setObjectName("FileListPop");
  AddCommand(FileListPop_, "Properties1", "Properties", &TMainWindow::ShowProperties);
  Rename1_ = AddCommand(FileListPop_, "Rename1", "Rename", &TMainWindow::RenameSelected);
  // lvFilesKeyDown handles the same key in the list; change the two together.
  Rename1_->setShortcut(Qt::Key_F2);
  FileListPop_->addSeparator()->setObjectName("N5");
  Extract1_ = AddCommand(FileListPop_, "Extract1", "E&xtract", &TMainWindow::ExtractSelected);
  AddToDisk1_ =
      AddCommand(FileListPop_, "AddToDisk1", "&Add to disk...", &TMainWindow::AddChosenFilesToDisk);
  RemoveFromDisk1_ = AddCommand(FileListPop_, "RemoveFromDisk1", "Re&move from disk",
                                &TMainWindow::RemoveSelectedFromDisk);
  // In the list this key is handled by lvFilesKeyDown too, where it moves a file to the trash when
  // no image is open.
  RemoveFromDisk1_->setShortcut(Qt::Key_Delete);
}

void TMainWindow::CreateShellTree() {
  folders_ = new QFileSystemModel(this);
  // The tree is read when it is opened, not watched; F5 reads a node again.
  folders_->setOptions(QFileSystemModel::DontWatchForChanges);
  // Folders alone. Hidden ones are left out, as QDir::Hidden is not among the flags.
  folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  folders_->setRootPath(QDir::rootPath());

  ShellTree_ = new QTreeView;
  ShellTree_->setObjectName("ShellTree");
  ShellTree_->setModel(folders_);
  // Leaves the name; the model's size, type and date are not wanted here.
  for (int column = 1; column < folders_->columnCount(); ++column) ShellTree_->hideColumn(column);
  ShellTree_->setHeaderHidden(true);
  ShellTree_->setSortingEnabled(true);
  ShellTree_->sortByColumn(0, Qt::AscendingOrder);
  ShellTree_->setIndentation(kTreeIndent);
  ShellTree_->setSelectionMode(QAbstractItemView::SingleSelection);
  ShellTree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Both are needed: keys arrive at the view, mouse buttons and the wheel at its viewport.
  ShellTree_->installEventFilter(this);
  ShellTree_->viewport()->installEventFilter(this);
  // The folders above the selected one are read and sorted in the
  // background; each that arrives moves the rows, so the selection is brought
  // into view again until the user takes over the tree.
  connect(folders_, &QFileSystemModel::directoryLoaded, this, &TMainWindow::RevealSelectedFolder);
  connect(folders_, &QAbstractItemModel::layoutChanged, this, &TMainWindow::RevealSelectedFolder);
  connect(folders_, &QAbstractItemModel::rowsInserted, this, &TMainWindow::RevealSelectedFolder);
  // Another folder leaves an open disk image.
  connect(ShellTree_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Cleared first, or ShellTreeChange would list the image again. This handler also fills the
    // list at the start, when SelectFolder sets the tree's selection.
    openImage_.clear();
    RunCommand([this] { ShellTreeChange(); });
  });
}

void TMainWindow::CreateFileList() {
  lvFiles_ = new TFileList;
  lvFiles_->setObjectName("lvFiles");
  lvFiles_->setColumnCount(fcCount);
  lvFiles_->setHeaderLabels({"Filename", "Type", "Size", QString()});
  lvFiles_->headerItem()->setTextAlignment(fcSize, Qt::AlignRight | Qt::AlignVCenter);
  // The full path rides along unseen: SelectedFile, SelectFileRow and dragging read it from here.
  lvFiles_->setColumnHidden(fcFullPath, true);
  lvFiles_->setRootIsDecorated(false);
  lvFiles_->setUniformRowHeights(true);
  lvFiles_->setAllColumnsShowFocus(true);
  lvFiles_->setSelectionMode(QAbstractItemView::SingleSelection);
  lvFiles_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // By name at first; a click on a column's header sorts by it.
  lvFiles_->setSortingEnabled(true);
  lvFiles_->sortByColumn(fcFilename, Qt::AscendingOrder);
  lvFiles_->setIconSize(QSize(16, 16));
  QHeaderView* header = lvFiles_->header();
  // The last section is the hidden path. Name and type share the width that the fixed size column
  // leaves.
  header->setStretchLastSection(false);
  header->setSectionResizeMode(fcFilename, QHeaderView::Stretch);
  header->setSectionResizeMode(fcType, QHeaderView::Stretch);
  header->setSectionResizeMode(fcSize, QHeaderView::Fixed);
  header->resizeSection(fcSize, kSizeColumnWidth);
  lvFiles_->installEventFilter(this);
  lvFiles_->viewport()->installEventFilter(this);
  lvFiles_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lvFiles_, &QWidget::customContextMenuRequested, this, &TMainWindow::ShowFileListPop);
  // Files go onto the open image, or onto an image's row.
  lvFiles_->AcceptsDrop = [this](const QTreeWidgetItem* row) {
    return !openImage_.empty() || (row && row->data(fcFilename, kDiskImageRole).toBool());
  };
  lvFiles_->OnDropFiles = [this](const QTreeWidgetItem* row,
                                 const std::vector<std::string>& files) {
    // The path is copied out of the row before the command runs, because adding files fills the
    // list anew and deletes the row.
    const std::string image =
        openImage_.empty() && row ? row->text(fcFullPath).toStdString() : openImage_;
    // The drop comes from Qt's event handling, not from a menu, so it needs its own RunCommand to
    // show an error.
    RunCommand([=, this] { AddFilesToDisk(image, files); });
  };
}

// Adds a menu item that runs a method of the window inside RunCommand. The name becomes the
// action's object name; the menu owns the action, and the returned pointer is for shortcuts and
// enabling.
QAction* TMainWindow::AddCommand(QMenu* menu, const char* name, const char* caption,
                                 void (TMainWindow::*handler)()) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(name);
  connect(action, &QAction::triggered, this,
          [this, handler] { RunCommand([=, this] { (this->*handler)(); }); });
  return action;
}

void TMainWindow::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");

  QMenu* file = bar->addMenu("&File");
  file->setObjectName("File1");
  AddCommand(file, "NewDiskImage1", "&New disk image...", &TMainWindow::MakeNewDiskImage);
  file->addSeparator()->setObjectName("N6");
  AddCommand(file, "Quit1", "&Quit", &TMainWindow::QuitProgram)->setShortcut(Qt::CTRL | Qt::Key_Q);

  QMenu* control = bar->addMenu("&Control");
  control->setObjectName("Control1");
  // These two are enabled by the player's callback in FormCreate, not when the menu opens.
  Play1_ = AddCommand(control, "Play1", "&Play", &TMainWindow::PlaySelected);
  Stop1_ = AddCommand(control, "Stop1", "&Stop", &TMainWindow::StopPlaying);

  QMenu* midi = bar->addMenu("&MIDI");
  midi->setObjectName("MIDI1");
  // Enabling depends on the selection and on playback, so it is worked out afresh each time the
  // menu opens.
  connect(midi, &QMenu::aboutToShow, this, [this] { RunCommand([this] { UpdateMidiMenu(); }); });
  Send1_ = AddCommand(midi, "Send1", "&Send", &TMainWindow::SendSelected);
  Receive1_ = AddCommand(midi, "Receive1", "&Receive", &TMainWindow::ReceiveIntoFolder);
  midi->addSeparator()->setObjectName("N1");
  Settings1_ = AddCommand(midi, "Settings1", "S&ettings", &TMainWindow::EditMidiSettings);

  QMenu* convert = bar->addMenu("C&onvert");
  convert->setObjectName("Convert1");
  connect(convert, &QMenu::aboutToShow, this,
          [this] { RunCommand([this] { UpdateConvertMenu(); }); });
  WavFZ1_ = AddCommand(convert, "WavFZ1", "&Wav -> FZ", &TMainWindow::ConvertSelectedToVoice);
  FZWav1_ = AddCommand(convert, "FZWav1", "&FZ -> Wav", &TMainWindow::ConvertSelectedToWav);
  convert->addSeparator()->setObjectName("N4");
  FZSfz1_ = AddCommand(convert, "FZSfz1", "FZ -> &SFZ", &TMainWindow::ConvertSelectedToSfz);
  SfzFZ1_ =
      AddCommand(convert, "SfzFZ1", "SF&Z -> FZ bank", &TMainWindow::ConvertSelectedSfzToBank);
  FolderFZ1_ =
      AddCommand(convert, "FolderFZ1", "F&older -> FZ bank", &TMainWindow::ConvertFolderToBank);
  convert->addSeparator()->setObjectName("N3");
  Resample1_ = convert->addAction("&Resample to the FZ rate");
  Resample1_->setObjectName("Resample1");
  Resample1_->setCheckable(true);
  // toggled also fires when code sets the check mark, which is why SetSettingsFileName blocks the
  // signals while it does so.
  connect(Resample1_, &QAction::toggled, this,
          [this](bool checked) { WriteResampleToFZRate(checked, settingsFileName_); });
  QMenu* memory = convert->addMenu("Sampler &memory");
  memory->setObjectName("SamplerMemory1");
  // Exclusive: one is checked at a time.
  SamplerMemory1_ = new QActionGroup(this);
  for (const TMemoryChoice& choice : kMemoryChoices) {
    QAction* item = memory->addAction(choice.Caption);
    item->setObjectName(choice.Name);
    item->setCheckable(true);
    // SamplerMemory and SetSettingsFileName turn this number back into the enum value.
    item->setData(static_cast<int>(choice.Memory));
    SamplerMemory1_->addAction(item);
  }
  // Only the user's choice is written, not the one read from the settings.
  connect(SamplerMemory1_, &QActionGroup::triggered, this,
          [this] { WriteSamplerMemory(SamplerMemory(), settingsFileName_); });

  QMenu* help = bar->addMenu("&Help");
  help->setObjectName("Help1");
  AddCommand(help, "TolmiraHelp1", "H&elp", &TMainWindow::ShowHelp)->setShortcut(Qt::Key_F1);
  AddCommand(help, "About1", "&About", &TMainWindow::ShowAbout);
  help->addSeparator()->setObjectName("N2");
  // Without an address set at build time there is nowhere to go.
  AddCommand(help, "Contact1", "&Contact", &TMainWindow::OpenContactPage)
      ->setVisible(!ContactAddress().empty());
  AddCommand(help, "GototheTolmirawebpage1", "&Go to the Tolmira web page",
             &TMainWindow::OpenWebPage)
      ->setVisible(!WebPageAddress().empty());
}

// Connects the player to the window, gives the window its size and place, and last reads the
// settings. It needs the menus and the status bar label, so it runs after they are made.
void TMainWindow::FormCreate() {
  firstPaint_ = true;
  // The player, then the audio source; the window shows what they report.
  playback_ = std::make_unique<TPlayback>();
  playback_->SetCountsVoices(true);
  // The callbacks capture the window and use its widgets, so playback must be shut down before
  // those are destroyed; FormClose sees to it.
  playback_->OnStatusText = [this](const std::string& text) {
    statusBar()->showMessage(QString::fromStdString(text));
  };
  playback_->OnUpdatePlayMenu = [this](bool playEnabled, bool stopEnabled) {
    Play1_->setEnabled(playEnabled);
    Stop1_->setEnabled(stopEnabled);
    // What plays, beside the elapsed time.
    lblPlaying_->setText(QString::fromStdString(playback_->NowPlaying()));
  };
  setWindowTitle(kApplicationTitle);
  // The bare letters, as the menu shows them.
  Play1_->setShortcut(Qt::Key_P);
  Stop1_->setShortcut(Qt::Key_S);
  // The size is cut to the free room of the screen, then centred: with 800 x 600 free, 1000 x 650
  // becomes 800 x 600. Without a screen the window keeps the size it has.
  if (const QScreen* screen = this->screen()) {
    const QRect room = screen->availableGeometry();
    resize(std::min(width(), room.width()), std::min(height(), room.height()));
    move(room.center() - rect().center());
  }
  // After the centring: a place kept from the last run comes first.
  SetSettingsFileName(ProgramSettingsFileName());
}

// Switches to a settings file and takes over what it holds: the resample mark, the sampler memory
// and the layout. Reading must not write anything back.
void TMainWindow::SetSettingsFileName(const std::string& fileName) {
  settingsFileName_ = fileName;
  // Without this, setting the mark would fire toggled and write the value just read.
  const QSignalBlocker quiet(Resample1_);
  Resample1_->setChecked(ReadResampleToFZRate(settingsFileName_));
  const TSamplerMemory memory = ReadSamplerMemory(settingsFileName_);
  // setChecked does not fire triggered, the signal that writes the memory choice, so no blocker is
  // needed here.
  for (QAction* item : SamplerMemory1_->actions())
    item->setChecked(static_cast<TSamplerMemory>(item->data().toInt()) == memory);
  RestoreLayout();
}

// Falls back to the default when no item is checked.
TSamplerMemory TMainWindow::SamplerMemory() const {
  const QAction* checked = SamplerMemory1_->checkedAction();
  return checked ? static_cast<TSamplerMemory>(checked->data().toInt()) : kSamplerMemoryDefault;
}

namespace {

constexpr char kWindowSection[] = "Window";
constexpr char kFolderKey[] = "FOLDER";
constexpr char kGeometryKey[] = "GEOMETRY";
constexpr char kSplitterKey[] = "SPLITTER";
constexpr char kListHeaderKey[] = "LIST";

// Window states are binary, and the settings file holds text lines, so they are stored as hex
// digits: the byte 0x0A as "0a", which cannot break a line. A missing key gives an empty array.
QByteArray ReadBytes(const char* key, const std::string& fileName) {
  return QByteArray::fromHex(
      QByteArray::fromStdString(ReadProfileString(kWindowSection, key, "", fileName)));
}

void WriteBytes(const char* key, const QByteArray& bytes, const std::string& fileName) {
  WriteProfileString(kWindowSection, key, bytes.toHex().toStdString(), fileName);
}

}  // namespace

// The window's size and place, the splitter and the list's sorting of the last
// run, where the settings file has them.
void TMainWindow::RestoreLayout() {
  // An empty value means nothing was stored, and the part keeps the size it was built with. The
  // three parts are restored one by one, so one can be missing without loss to the others.
  if (const QByteArray geometry = ReadBytes(kGeometryKey, settingsFileName_); !geometry.isEmpty())
    restoreGeometry(geometry);
  if (const QByteArray splitter = ReadBytes(kSplitterKey, settingsFileName_); !splitter.isEmpty())
    Splitter1_->restoreState(splitter);
  if (const QByteArray list = ReadBytes(kListHeaderKey, settingsFileName_); !list.isEmpty())
    lvFiles_->header()->restoreState(list);
}

// False when no folder was stored or it is gone; the constructor then turns to the home folder.
bool TMainWindow::RestoreFolder() {
  const std::string folder = ReadProfileString(kWindowSection, kFolderKey, "", settingsFileName_);
  return !folder.empty() && SelectFolder(folder);
}

void TMainWindow::SaveLayout() {
  if (settingsFileName_.empty()) return;
  const std::string folder = SelectedFolder();
  // With no folder selected, the one stored earlier stays.
  if (!folder.empty()) WriteProfileString(kWindowSection, kFolderKey, folder, settingsFileName_);
  WriteBytes(kGeometryKey, saveGeometry(), settingsFileName_);
  WriteBytes(kSplitterKey, Splitter1_->saveState(), settingsFileName_);
  // The header's state holds the sort column and direction and also the widths and hidden columns.
  WriteBytes(kListHeaderKey, lvFiles_->header()->saveState(), settingsFileName_);
}

// Normally the change of selection fills the list. If the home folder cannot be selected there is
// no such change, so the list is filled directly.
void TMainWindow::SelectHomeFolder() {
  if (!SelectFolder(QDir::homePath().toStdString())) ShellTreeChange();
}

// Selects a folder in the tree and opens its node. False, with nothing changed, when the path is
// no folder or the model has no index for it.
bool TMainWindow::SelectFolder(const std::string& path) {
  const QString folder = QString::fromStdString(path);
  if (!QFileInfo(folder).isDir()) return false;
  const QModelIndex index = folders_->index(QDir(folder).absolutePath());
  if (!index.isValid()) return false;
  // This fires selectionChanged, whose handler leaves an open image and fills the list before the
  // next line runs.
  ShellTree_->setCurrentIndex(index);
  ShellTree_->expand(index);
  // From here on, RevealSelectedFolder scrolls to this folder whenever the model moves its rows,
  // until eventFilter sees the user act on the tree.
  revealing_ = folders_->filePath(index);
  RevealSelectedFolder();
  return true;
}

void TMainWindow::RevealSelectedFolder() {
  if (revealing_.isEmpty()) return;
  // Looked up by path each time, as rows that arrive or are sorted move the folder to another
  // place.
  const QModelIndex selected = folders_->index(revealing_);
  if (selected.isValid()) ShellTree_->scrollTo(selected, QAbstractItemView::PositionAtCenter);
}

std::string TMainWindow::SelectedFolder() const {
  const QModelIndexList selected = ShellTree_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return {};
  return folders_->filePath(selected.first()).toStdString();
}

// Empty with no selection, and also for the rows of an open disk image, whose path column is
// empty. Commands that must work there use SelectedWorkFile instead.
std::string TMainWindow::SelectedFile() const {
  // One row at most is selected; its hidden column holds the full path.
  const QList<QTreeWidgetItem*> selected = lvFiles_->selectedItems();
  if (selected.isEmpty()) return {};
  return selected.first()->text(fcFullPath).toStdString();
}

// Fills the list anew, from the open image if there is one, otherwise from the tree's folder.
// Commands call it after they change files. In a folder the selection is lost with the old rows,
// so callers that want one call SelectFileRow afterwards.
void TMainWindow::ShellTreeChange() {
  if (!openImage_.empty()) {
    ListDiskImage();
    return;
  }
  const std::vector<TListedFile> files = ListFolderFiles(SelectedFolder(), IsAudioExtension);
  QList<QTreeWidgetItem*> rows;
  rows.reserve(static_cast<qsizetype>(files.size()));
  for (const TListedFile& file : files) {
    const TShellFileInfo::TInfo info = shellInfo_.Describe(file);
    auto* row = new TFileRow(
        QStringList{info.DisplayName, info.TypeName, QString::fromStdString(SizeText(file.Size)),
                    QString::fromStdString(file.FullPath)},
        file.Size);
    row->setIcon(fcFilename, info.Icon);
    row->setTextAlignment(fcSize, Qt::AlignRight | Qt::AlignVCenter);
    // This mark is what lets the row be opened as an image and take dropped files.
    if (IsDiskImageFile(file)) row->setData(fcFilename, kDiskImageRole, true);
    rows.append(row);
  }
  // Painting waits until the new rows are in, so the list does not flash empty.
  lvFiles_->setUpdatesEnabled(false);
  lvFiles_->clear();
  lvFiles_->addTopLevelItems(rows);
  lvFiles_->setUpdatesEnabled(true);
}

// When the window gets narrower, holds the tree to 30 percent of the width. With 800 to share the
// limit is 240 and a tree of 185 stays; with 500 it is 150, so the tree shrinks to 150 and the
// list gets 350.
void TMainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Growing, or a change of height alone, leaves the user's division as it is. The first resize
  // has no valid old size and ends here too.
  if (event->size().width() >= event->oldSize().width()) return;
  QList<int> sizes = Splitter1_->sizes();
  if (sizes.size() != 2) return;
  const int total = sizes[0] + sizes[1];
  // The tree's minimum width wins when 30 percent would be less.
  const int most = std::max(static_cast<int>(total * kTreeShareAtMost), ShellTree_->minimumWidth());
  if (sizes[0] <= most) return;
  Splitter1_->setSizes({most, total - most});
}

void TMainWindow::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  if (firstPaint_) FormPaint();
}

void TMainWindow::FormPaint() {
  // Cleared before the update below, so that a paint it may cause does not come back here.
  firstPaint_ = false;
  // The icons come with each row, so there is no image list to attach.
  if (playback_) playback_->UpdatePlayMenu();
}

// The layout is saved while the widgets are still in place. Quit comes this way too, through
// close().
void TMainWindow::closeEvent(QCloseEvent* event) {
  SaveLayout();
  FormClose();
  QMainWindow::closeEvent(event);
}

// Stops playback for good. It is called both on closing and from the destructor, and closed_ lets
// the first call alone do the work.
void TMainWindow::FormClose() {
  if (closed_) return;
  closed_ = true;
  // Stops and waits for the device, then drops the source; a next item
  // still queued then finds nothing to play.
  if (playback_) playback_->Shutdown();
  // After the shutdown, since the player may have been reading this copy until then.
  playingCopy_.reset();
}

namespace {

// A letter, digit or sign typed without Ctrl or Alt: what type-to-find takes.
bool IsTypedText(const QKeyEvent& key) {
  // Shift and the keypad do not count as held: Shift+P is typing, Ctrl+P is not. Space is left out
  // because it opens or plays in lvFilesKeyDown.
  const Qt::KeyboardModifiers held = key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  return held == Qt::NoModifier && !key.text().isEmpty() && key.text().at(0).isPrint() &&
         key.key() != Qt::Key_Space;
}

}  // namespace

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The list finds a file by the letters typed (FZ sounds are Piano, Pad,
  // Strings, Snare...); Play's P and Stop's S act elsewhere in the window.
  if (watched == lvFiles_ && event->type() == QEvent::ShortcutOverride &&
      IsTypedText(*static_cast<QKeyEvent*>(event))) {
    // Accepting a ShortcutOverride makes Qt deliver the key to the list as an ordinary key press
    // and not fire the shortcut.
    event->accept();
    return true;
  }
  if (watched == lvFiles_ && event->type() == QEvent::KeyPress) {
    lvFilesKeyDown(static_cast<QKeyEvent*>(event)->key());
  } else if (watched == lvFiles_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    lvFilesDblClick();
  } else if (watched == ShellTree_ && event->type() == QEvent::KeyRelease) {
    ShellTreeKeyUp(static_cast<QKeyEvent*>(event)->key());
  }
  const bool treeInput =
      (watched == ShellTree_ && event->type() == QEvent::KeyPress) ||
      (watched == ShellTree_->viewport() &&
       (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel));
  // The user has taken over the tree; an empty path stops RevealSelectedFolder from scrolling it
  // back.
  if (treeInput) revealing_.clear();
  // The widgets handle their keys and clicks as usual afterwards.
  return QMainWindow::eventFilter(watched, event);
}

// Handles the list's own keys, and double clicks, which come in as Space. The order of the tests
// matters for Space: opening or leaving an image is tried first, and playing comes last.
void TMainWindow::lvFilesKeyDown(int key) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    RunCommand([this] {
      // Enter starts the selected file even while another plays; it does not stop playback as
      // Space does.
      if (!OpenOrLeaveSelected()) PlaySelected();
    });
  } else if (key == Qt::Key_Backspace && !openImage_.empty()) {
    RunCommand([this] { LeaveDiskImage(); });
  } else if (key == Qt::Key_Delete) {
    RunCommand([this] {
      // The same key acts on the file itself in a folder and on the image's directory inside an
      // image.
      if (openImage_.empty())
        MoveToTrash();
      else
        RemoveSelectedFromDisk();
    });
  } else if (key == Qt::Key_Space && OpenOrLeaveSelected()) {
    // Reached when Space has opened or left an image. Otherwise the test was false and Space goes
    // on to the playback branch below.
    return;
  } else if (key == Qt::Key_F2) {
    RunCommand([this] { RenameSelected(); });
  } else if (key == Qt::Key_F5) {
    RunCommand([this] { ShellTreeChange(); });
  } else if (key == Qt::Key_Space && playback_) {
    // Space switches: it plays when the player is closed, stops it when it is playing, and does
    // nothing in another state.
    if (playback_->State() == asClosed)
      RunCommand([this] { PlaySelected(); });
    else if (playback_->State() == asPlaying)
      RunCommand([this] { StopPlaying(); });
  }
}

// So a double click opens an image, leaves it on "..", or starts or stops playback.
void TMainWindow::lvFilesDblClick() { lvFilesKeyDown(Qt::Key_Space); }

void TMainWindow::ShellTreeKeyUp(int key) {
  if (key != Qt::Key_F5) return;
  const QModelIndexList selected = ShellTree_->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  // Reading the folder again brings its new sub-folders and drops vanished ones.
  folders_->setRootPath(folders_->filePath(selected.first()));
  // The root is put back at once, as the tree covers the whole file system.
  folders_->setRootPath(QDir::rootPath());
}

// Brings the items into line with the selection just before the menu shows. Renaming needs a file
// with a path, so it is off inside an image; removing needs a file of an image.
void TMainWindow::ShowFileListPop(const QPoint& position) {
  const std::optional<int> entry = SelectedDiskEntry();
  const bool onDiskFile = entry && *entry >= 0;
  Rename1_->setEnabled(!SelectedFile().empty());
  Extract1_->setEnabled(onDiskFile || !DiskImageTarget().empty());
  AddToDisk1_->setEnabled(!DiskImageTarget().empty());
  RemoveFromDisk1_->setEnabled(onDiskFile);
  FileListPop_->popup(lvFiles_->viewport()->mapToGlobal(position));
}

void TMainWindow::QuitProgram() { close(); }

// Asks for a new name and renames the file within its folder. The typed text is trimmed, and an
// empty or unchanged name ends it without a message.
void TMainWindow::RenameSelected() {
  const std::string file = SelectedFile();
  if (file.empty()) return;
  const std::string oldName = ExtractFileName(file);
  // An FZ voice offers the name it keeps inside.
  const std::string proposal =
      RenameOffer(oldName, fz::StoredVoiceName(file), [](std::string_view extension) {
        return IsAudioExtension(extension) || IsInstrumentExtension(extension);
      });
  QInputDialog dialog(this);
  dialog.setWindowTitle("Rename");
  dialog.setLabelText(QString::fromStdString("New name of " + oldName + ":"));
  dialog.setTextValue(QString::fromStdString(proposal));
  // The name is chosen, its extension left alone, once the dialog shows.
  const int stemLength = static_cast<int>(QString::fromStdString(proposal).size() -
                                          QString::fromStdString(ExtractFileExt(proposal)).size());
  // Runs once the dialog's event loop has started, after the dialog has set its own selection. For
  // "PIANO.fzv" the length is 9 - 4 = 5, so typing replaces PIANO alone. It is counted in QString
  // characters, as the line edit counts them, not in UTF-8 bytes.
  QTimer::singleShot(0, &dialog, [&dialog, stemLength] {
    if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setSelection(0, stemLength);
  });
  if (dialog.exec() != QDialog::Accepted) return;
  const std::string typed = dialog.textValue().trimmed().toStdString();
  if (typed.empty()) return;
  const std::string name = RenamedName(typed, oldName);
  if (name == oldName) return;
  // A slash would turn the name into a path to another folder, and "." and ".." are folders
  // themselves.
  if (name.find('/') != std::string::npos || name == "." || name == "..") {
    ShowError("\"" + name + "\" is no file name");
    return;
  }
  const std::string target = (std::filesystem::path(file).parent_path() / name).string();
  // An existing file of that name is not overwritten: the rename fails, and errno says why.
  if (!RenameNoReplace(file, target)) {
    ShowError(
        "Cannot rename \"" + oldName + "\" to \"" + name + "\": " +
        (errno == EEXIST ? std::string("a file of that name is there") : std::strerror(errno)));
    return;
  }
  // The new row exists after the listing, so the selection has to follow it.
  ShellTreeChange();
  SelectFileRow(target);
}

// Works on a file with a path, so nothing happens inside an image. The user is asked first, and
// the list is filled anew after the file has gone.
void TMainWindow::MoveToTrash() {
  const std::string file = SelectedFile();
  if (file.empty()) return;
  const std::string name = ExtractFileName(file);
  if (AskQuestion("Move " + name + " to the trash?", false) != TBoxAnswer::Yes) return;
  // Without the data folder Qt would make the trash in the working folder.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  if (!QFile::moveToTrash(QString::fromStdString(file))) {
    ShowError("Cannot move " + name + " to the trash");
    return;
  }
  ShellTreeChange();
  statusBar()->showMessage(QString::fromStdString("Moved " + name + " to the trash"));
}

// The row must be in the list already, so callers list the folder first. The message appears even
// when no row has this path.
void TMainWindow::ShowNewFile(const std::string& path, const std::string& what) {
  SelectFileRow(path);
  statusBar()->showMessage(QString::fromStdString(what + ExtractFileName(path)));
}

// Compares the whole path as text, so it must be written just as the listing writes it. With no
// such row the selection stays as it was.
void TMainWindow::SelectFileRow(const std::string& path) {
  const QString wanted = QString::fromStdString(path);
  for (int i = 0; i < lvFiles_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lvFiles_->topLevelItem(i);
    if (row->text(fcFullPath) != wanted) continue;
    lvFiles_->setCurrentItem(row);
    lvFiles_->scrollToItem(row);
    return;
  }
}

// Shows an image's summary, or the properties dialog for a sound. The work file lives to the end
// of the method, so a scratch copy is there as long as the dialog is open.
void TMainWindow::ShowProperties() {
  // An image's row in a folder is summed up without opening it. Once it is open, the selected file
  // inside is meant.
  if (const std::string image = DiskImageTarget(); !image.empty() && openImage_.empty()) {
    ShowInfo(DiskImageSummary(image, ListDiskImageFile(image)));
    return;
  }
  const TWorkFile work = SelectedWorkFile();
  if (work.Path.empty()) {
    // For a disk entry, either SelectedWorkFile has shown its error already or the row is "..", so
    // nothing more is said.
    if (!SelectedDiskEntry()) ShowInfo("");
    return;
  }
  // A source of its own: the one that plays is not disturbed.
  auto source = std::make_unique<TAudio32>();
  source->Open(work.Path, nullptr);
  if (!source->IsValid()) {
    ShowInfo("?");
    return;
  }
  // Measured with the menu's present resample and memory choices. Without a footprint the dialog
  // gets an empty text.
  const std::optional<TSamplerFootprint> footprint = SamplerFootprint(work.Path, ConvertOptions());
  TPropertiesDialog dialog(std::move(source),
                           footprint ? SamplerFootprintText(*footprint) : std::string(), this);
  dialog.exec();
}

// Plays the selection, from a scratch copy when it lies in an image. The window keeps that copy in
// playingCopy_, as playback goes on after this method returns.
void TMainWindow::PlaySelected() {
  if (!playback_) return;
  TWorkFile work = SelectedWorkFile();
  // With nothing to play, what is playing now goes on.
  if (work.Path.empty()) return;
  playback_->Play(work.Path);
  // The copy that played before is closed now.
  playingCopy_ = std::move(work.Scratch);
}

void TMainWindow::StopPlaying() {
  if (playback_) playback_->Stop();
}

bool TMainWindow::Playing() const { return playback_ && playback_->State() == asPlaying; }

// Transfers and their settings are offered while nothing plays. Sending also needs a dump,
// receiving a folder to put one in.
void TMainWindow::UpdateMidiMenu() {
  const std::string file = SelectedFile();
  const bool idle = !Playing();
  // Case-sensitive, anywhere in the path, as the sender's own test; a dump
  // on an open disk image by its kind.
  const std::optional<int> entry = SelectedDiskEntry();
  // The entry is tested first because the ".." row has no kind and would read as 0. In a folder
  // the path decides: "bass.fzv" passes, "BASS.FZV" does not.
  const bool dumpOnDisk = entry && *entry >= 0 && SelectedDiskKind() <= disk::fkBank;
  Send1_->setEnabled(idle &&
                     (dumpOnDisk || (!file.empty() && file.find(".fz") != std::string::npos)));
  Receive1_->setEnabled(idle && !SelectedFolder().empty());
  Settings1_->setEnabled(idle);
}

// Starts from the stored transfer settings and overlays what belongs to this run. The path is a
// file for sending and a folder for receiving. FindStoredPorts fills in the ports afterwards.
TTransferSettings TMainWindow::TransferSettings(TTransferDirection direction,
                                                const std::string& path) const {
  TTransferSettings settings = ReadTransferSettings(settingsFileName_);
  settings.Direction = direction;
  settings.Path = path;
  settings.Memory = SamplerMemory();
  return settings;
}

void TMainWindow::SendSelected() {
  // Declared before the dialog and so destroyed after it: a scratch copy is still there while it
  // is being sent.
  const TWorkFile work = SelectedWorkFile();
  const std::string& file = work.Path;
  if (file.empty()) return;
  TTransferSettings settings = TransferSettings(TTransferDirection::Send, file);
  TTransferDialog dialog(this);
  if (!FindStoredPorts(dialog, settings)) return;
  // When preparing fails, the dialog is not shown.
  if (dialog.Prepare(settings)) dialog.ShowModal();
}

void TMainWindow::ReceiveIntoFolder() {
  // Without a folder the dump would land where the user cannot see it.
  const std::string folder = SelectedFolder();
  if (folder.empty()) return;
  TTransferSettings settings = TransferSettings(TTransferDirection::Receive, folder);
  TTransferDialog dialog(this);
  if (!FindStoredPorts(dialog, settings)) return;
  dialog.Prepare(settings);
  dialog.ShowModal();
  // What came in is in the folder, not on an open image.
  if (!dialog.ReceivedFile().empty()) openImage_.clear();
  // Listed again even when nothing was received. With an image still open this lists the image,
  // otherwise the folder, where the received file's row is then selected.
  ShellTreeChange();
  if (const std::string& received = dialog.ReceivedFile(); !received.empty())
    ShowNewFile(received, "Received ");
}

namespace {

// Why a transfer cannot start: which devices are missing, and each MIDI
// system's reason for offering none, a line each.
std::string NoDevicesText(bool noInputs, bool noOutputs) {
  std::string text = noInputs && noOutputs ? "No MIDI devices found"
                     : noInputs            ? "No MIDI input devices found"
                                           : "No MIDI output devices found";
  std::vector<std::string> reasons;
  // Looks at inputs, then outputs, and skips the direction that has devices.
  for (const auto& [missing, direction] :
       {std::pair{noInputs, midi::TDirection::Input}, {noOutputs, midi::TDirection::Output}}) {
    if (!missing) continue;
    // A system that cannot be reached may give the same reason for both directions; it is shown
    // once.
    for (const std::string& reason : midi::NoDevicesReasons(direction))
      if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
        reasons.push_back(reason);
  }
  // Systems that can be reached but have no devices give no reason, so the advice is to connect
  // something.
  if (reasons.empty()) return text + ": the MIDI systems offer none; connect the MIDI interface";
  text += ":";
  for (const std::string& reason : reasons) text += "\r" + reason;
  return text;
}

// A stored port that is gone, by its name, with the reason of its own MIDI
// system when that system cannot be reached: not another system's.
std::string MissingPortText(const char* kind, const std::string& name, midi::TDirection direction) {
  // The stored name begins with its system's name, as in "JACK: ...", and that picks the system to
  // ask. An empty reason leaves just the advice to choose another port.
  const std::string reason = midi::NoDevicesReasonFor(name, direction);
  return "The MIDI " + std::string(kind) + " \"" + name + "\" is not there" +
         (reason.empty() ? "" : ": " + reason) + "; choose another in MIDI > Settings";
}

}  // namespace

// Finds the stored devices among those present and puts their numbers into the settings. On false
// an error has been shown and the settings are unchanged, so the caller just returns.
bool TMainWindow::FindStoredPorts(const TTransferDialog& dialog, TTransferSettings& settings) {
  const TMidiDevices stored = ReadMidiDevices(settingsFileName_);
  const TStoredPorts ports = dialog.FindStoredPorts(stored);
  const bool noInputs = ports.InNames.empty(), noOutputs = ports.OutNames.empty();
  // Nothing chosen yet, and nothing to choose from: every system says why.
  if ((noInputs && stored.InName.empty()) || (noOutputs && stored.OutName.empty())) {
    // Reached when a direction has no devices and none was ever chosen for it. If one was chosen,
    // the messages below name it instead.
    ShowError(NoDevicesText(noInputs, noOutputs));
    return false;
  }
  if (!ports.In) ShowError(MissingPortText("input", stored.InName, midi::TDirection::Input));
  if (!ports.Out) ShowError(MissingPortText("output", stored.OutName, midi::TDirection::Output));
  // Tested after both messages, so that the user hears of a missing input and a missing output in
  // one go. Past this line both numbers are there to read.
  if (!ports.In || !ports.Out) return false;
  settings.Ports = {static_cast<unsigned>(*ports.In), *ports.Out};
  return true;
}

void TMainWindow::EditMidiSettings() {
  TMidiSettingsDialog dialog(this);
  dialog.SelectStoredDevices(ReadMidiDevices(settingsFileName_));
  // Leaving the dialog in another way than OK writes nothing.
  if (dialog.exec() != TMidiSettingsDialog::kModalOk) return;
  TMidiDevices chosen;
  // Numbers and names are stored together; the names let a later run say which device is missing.
  dialog.GetDeviceIndexes(chosen.In, chosen.Out);
  dialog.GetDeviceNames(chosen.InName, chosen.OutName);
  // A failed write is not reported: the choice is then not kept.
  WriteMidiDevices(chosen, settingsFileName_);
}

// Enables each conversion by the extension of the selected file; the folder conversion depends on
// the tree alone.
void TMainWindow::UpdateConvertMenu() {
  // A file of a disk image by the name its copy gets.
  const std::optional<int> entry = SelectedDiskEntry();
  const TConvertEnabling enabling = ConvertEnabling(
      entry ? (*entry >= 0 ? "disk" + DiskFileExtension(SelectedDiskKind()) : std::string())
            : SelectedFile());
  WavFZ1_->setEnabled(enabling.WavToFZ);
  FZWav1_->setEnabled(enabling.FZToWav);
  FZSfz1_->setEnabled(enabling.FZToSfz);
  SfzFZ1_->setEnabled(enabling.SfzToFZ);
  FolderFZ1_->setEnabled(!SelectedFolder().empty());
}

// Read from the menu's check marks when a command runs, so a change counts from the next
// conversion on.
TWavToFZOptions TMainWindow::ConvertOptions() const {
  TWavToFZOptions options;
  options.Resample = Resample1_->isChecked();
  options.Memory = SamplerMemory();
  return options;
}

// Goes by SelectedFile, which is empty inside an image, so it does nothing there.
void TMainWindow::ConvertSelectedToVoice() {
  const std::string file = SelectedFile();
  if (!file.empty()) ShowConversion(ConvertWavToFZ(file, AskBeforeReplacing(), ConvertOptions()));
}

void TMainWindow::ConvertSelectedToWav() {
  const TWorkFile work = SelectedWorkFile();
  if (work.Path.empty()) return;
  // Reads the work file but names the output after the place beside it, or beside the image, not
  // in the scratch folder.
  ShowConversion(ConvertFZToWav(work.Path, AskBeforeReplacing(), BesideOutput(work)));
}

// Reports a finished conversion. A refusal ends in one box, and a written file is listed, selected
// and named in the status bar. Damage is added to that message; warnings get a box.
void TMainWindow::ShowConversion(const TConversion& conversion) {
  switch (conversion.Result) {
    case TConvertResult::TooLargeForMemory:
      ShowError(conversion.Refusal);
      return;
    case TConvertResult::SourceUnreadable:
      ShowInfo(conversion.Refusal);
      return;
    case TConvertResult::DestinationRefused:
      ShowInfo(conversion.Refusal);
      ShellTreeChange();
      return;
    case TConvertResult::Done:
      break;
  }
  // Listed first so that the new row can be selected. With an image open this writes the image's
  // summary to the status bar, and the message that follows replaces it.
  ShellTreeChange();
  ShowNewFile(conversion.OutputName, "Wrote ");
  // Damage is no question to answer: it stays in sight below the list.
  if (!conversion.Damage.empty())
    statusBar()->showMessage(statusBar()->currentMessage() + "; " +
                             QString::fromStdString(conversion.Damage));
  // Over the new file's row, in one box.
  if (!conversion.Warnings.empty()) ShowInfo(BoxLines(conversion.Warnings));
}

void TMainWindow::ConvertSelectedToSfz() {
  const TWorkFile work = SelectedWorkFile();
  if (!work.Path.empty()) DumpToSfz(work.Path, BesideOutput(work));
}

// Writes a dump as an SFZ folder. The dump is the file that is read; namedAs gives the folder its
// name and place, since a file of an image is read from a scratch copy.
void TMainWindow::DumpToSfz(const std::string& dump, const std::string& namedAs) {
  const std::string folder = SfzFolderFor(namedAs);
  std::error_code error;
  // A folder that exists already is no error here; the files in it are dealt with below.
  std::filesystem::create_directories(folder, error);
  if (error) {
    ShowError(FileErrorText("Cannot create folder", folder, error.value()));
    return;
  }
  // The first try replaces nothing. If files are in the way, one question covers them all, and a
  // Yes runs the conversion again with replacing allowed.
  TInstrumentResult result = ConvertDumpToSfz(dump, folder, false);
  if (result.Problem == TInstrumentProblem::ipFileExists) {
    if (AskQuestion(result.Error + ", do you want to replace the files of " + folder + "?",
                    false) != TBoxAnswer::Yes)
      return;
    result = ConvertDumpToSfz(dump, folder, true);
  }
  // The files are in their own folder: the dump stays selected.
  ShowInstrument(result, namedAs,
                 "Wrote " + std::to_string(result.Written.size()) + " files to " + folder + ".");
}

void TMainWindow::ConvertSelectedSfzToBank() {
  const std::string file = SelectedFile();
  if (!file.empty()) MakeBank(file);
}

void TMainWindow::ConvertFolderToBank() {
  const std::string folder = SelectedFolder();
  if (!folder.empty()) MakeBank(folder);
}

// Makes a bank from an SFZ file or from a folder. The output name is settled first, with a
// question if the file exists, and a refusal ends it before the conversion starts.
void TMainWindow::MakeBank(const std::string& source) {
  const TOutputName output = ChooseOutputName(BankDumpBase(source), ".fzb", AskBeforeReplacing());
  if (!output.Refusal.empty()) {
    ShowInfo(output.Refusal);
    return;
  }
  TSfzToDumpOptions options;
  options.Output = output.Path;
  options.Replace = output.ReplaceExisting;
  options.Memory = SamplerMemory();
  TInstrumentResult result = ConvertSfzToDump(source, options);
  if (result.Problem == TInstrumentProblem::ipTooLargeForMemory) {
    if (AskQuestion(result.Error + ". Lower the voices' rate until the bank fits?", true) !=
        TBoxAnswer::Yes)
      return;
    // The second try keeps the output chosen above, so the user is not asked for it again. If it
    // fails too, ShowInstrument reports the error.
    options.Fit = true;
    result = ConvertSfzToDump(source, options);
  }
  ShowInstrument(result, result.Written.empty() ? std::string() : result.Written.back(), {});
}

// Reports a finished instrument or disk image command and selects a row. With done empty, the
// status bar names the last file written; otherwise done is shown there and also heads the box.
void TMainWindow::ShowInstrument(const TInstrumentResult& result, const std::string& select,
                                 const std::string& done) {
  // Before the test for errors, so the list is up to date after a failure as well.
  ShellTreeChange();
  SelectFileRow(select);
  if (!result.Ok()) {
    ShowError(result.Error);
    return;
  }
  if (!result.Written.empty())
    statusBar()->showMessage(QString::fromStdString(
        done.empty() ? "Wrote " + ExtractFileName(result.Written.back()) : done));
  // One line for done and one for each warning, joined by "\r": a done text with two warnings
  // makes three lines. With neither there is no box.
  std::string text = done;
  for (const std::string& warning : result.Warnings)
    text += (text.empty() ? "" : "\r") + Sentence(warning);
  if (!text.empty()) ShowInfo(text);
}

void TMainWindow::ShowHelp() {
  // Made at the first call and used again after that, as a child of this window.
  if (!help_) help_ = new THelpWindow(this);
  help_->ShowContents();
}

void TMainWindow::ShowAbout() { ShowInfo(AboutText()); }

void TMainWindow::OpenContactPage() { QDesktopServices::openUrl(ContactUrl()); }

void TMainWindow::OpenWebPage() { QDesktopServices::openUrl(WebPageUrl()); }

}  // namespace tolmira
