// The main window's commands on FZ disk images: an image opened in the file
// list like a folder, its files extracted, added and removed.
#include <QFileDialog>
#include <QFileIconProvider>
#include <QInputDialog>
#include <QStatusBar>
#include <filesystem>

#include "Application.h"
#include "FileList.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "convert/DiskImageFiles.h"
#include "files/FileListing.h"
#include "files/ScratchFolder.h"
#include "files/SizeText.h"
#include "streams/FileNames.h"
#include "streams/FileStream.h"

namespace tolmira {

namespace {

// The three dump kinds get names of their own; another kind takes its name from the disk code.
std::string KindText(uint8_t kind) {
  switch (kind) {
    case disk::fkFull:
      return "FZ full dump";
    case disk::fkVoice:
      return "FZ voice";
    case disk::fkBank:
      return "FZ bank";
    default:
      return "FZ " + disk::KindName(kind);
  }
}

const QFileIconProvider& Icons() {
  static const QFileIconProvider icons;
  return icons;
}

// The size is counted in whole sectors, so it can exceed the length of the data. The fourth text,
// the path, stays empty: a file inside an image has none, so SelectedFile gives nothing for it and
// it cannot be dragged out.
TFileRow* DiskFileRow(const disk::TDiskFile& file) {
  const int64_t size = static_cast<int64_t>(file.Sectors.size() * disk::kSectorSize);
  const std::string type = KindText(file.Kind) + (file.Damage.empty() ? "" : " (damaged)");
  auto* row =
      new TFileRow(QStringList{QString::fromStdString(file.Name), QString::fromStdString(type),
                               QString::fromStdString(SizeText(size)), QString()},
                   size);
  // The place in the directory is what extracting and removing work by, not the name.
  row->setData(fcFilename, kDiskEntryRole, static_cast<int>(file.Entry));
  row->setData(fcFilename, kDiskKindRole, file.Kind);
  row->setToolTip(fcType, QString::fromStdString(file.Damage));
  row->setIcon(fcFilename, Icons().icon(QFileIconProvider::File));
  row->setTextAlignment(fcSize, Qt::AlignRight | Qt::AlignVCenter);
  return row;
}

// The row is pinned, so it stays on top in either sort direction. Entry -1 marks it; no kind is
// set on it.
TFileRow* LeaveRow() {
  auto* row = new TFileRow(QStringList{"..", "Folder", QString(), QString()}, 0, true);
  row->setData(fcFilename, kDiskEntryRole, -1);
  row->setIcon(fcFilename, Icons().icon(QFileIconProvider::Folder));
  return row;
}

}  // namespace

// Gives the listing's error when there is no image, otherwise one line with label, number of
// files, free space and, if there are some, the number of damaged files.
std::string TMainWindow::DiskImageSummary(const std::string& image, const TDiskListing& listing) {
  if (!listing.Image) return listing.Error;
  const disk::TDiskImage& disk = *listing.Image;
  size_t damaged = 0;
  for (const disk::TDiskFile& file : disk.Files) damaged += file.Damage.empty() ? 0 : 1;
  std::string text = ExtractFileName(image) + ": label " + disk.Label + ", " +
                     std::to_string(disk.Files.size()) +
                     (disk.Files.size() == 1 ? " file, " : " files, ") +
                     SizeText(static_cast<int64_t>(disk.FreeSectors * disk::kSectorSize)) + " free";
  if (damaged > 0) text += ", " + std::to_string(damaged) + " damaged";
  return text;
}

// The member is set first because ListDiskImage reads it. If the image cannot be read,
// ListDiskImage has gone back to the folder and cleared the member, and there is no image row to
// select.
void TMainWindow::OpenDiskImage(const std::string& image) {
  openImage_ = image;
  ListDiskImage();
  if (openImage_.empty()) return;
  if (lvFiles_->topLevelItemCount() > 0) lvFiles_->setCurrentItem(lvFiles_->topLevelItem(0));
}

// Fills the list from the open image again. The selected entry is noted before the rows are
// cleared and selected again afterwards if a row still has its number; coming from a folder there
// is none to keep.
void TMainWindow::ListDiskImage() {
  const std::optional<int> kept = SelectedDiskEntry();
  TDiskListing listing;
  try {
    listing = ListDiskImageFile(openImage_);
  } catch (const ECoreError& error) {
    // Gone or unreadable since it was opened.
    listing.Error = error.what();
  }
  if (!listing.Image) {
    // Back to the folder, the image's row selected.
    LeaveDiskImage();
    ShowError(listing.Error);
    return;
  }
  // The list takes over these rows and sorts them itself. The pointers stay good after that, so
  // the loop below looks through them and not through row numbers.
  QList<QTreeWidgetItem*> rows{LeaveRow()};
  for (const disk::TDiskFile& file : listing.Image->Files) rows.append(DiskFileRow(file));
  // No painting between the clearing and the filling, which would show an empty list for a moment.
  lvFiles_->setUpdatesEnabled(false);
  lvFiles_->clear();
  lvFiles_->addTopLevelItems(rows);
  lvFiles_->setUpdatesEnabled(true);
  for (QTreeWidgetItem* row : rows)
    if (kept && row->data(fcFilename, kDiskEntryRole).toInt() == *kept)
      lvFiles_->setCurrentItem(row);
  statusBar()->showMessage(QString::fromStdString(DiskImageSummary(openImage_, listing)));
}

// The path is copied and the member cleared before the list is filled: ShellTreeChange lists the
// image again as long as the member is set. The copy then finds the image's row in its folder.
void TMainWindow::LeaveDiskImage() {
  const std::string image = openImage_;
  openImage_.clear();
  ShellTreeChange();
  SelectFileRow(image);
  statusBar()->clearMessage();
}

// True when the selection was an image to open or the row that leaves one. False leaves the key to
// the caller, which may then play the file.
bool TMainWindow::OpenOrLeaveSelected() {
  const std::optional<int> entry = SelectedDiskEntry();
  if (entry && *entry < 0) {
    LeaveDiskImage();
    return true;
  }
  // A file of the open image, or no selection there, is nothing to open.
  if (entry || !openImage_.empty()) return false;
  const std::string image = DiskImageTarget();
  if (image.empty()) return false;
  OpenDiskImage(image);
  return true;
}

// Three answers: none for a folder's file or no selection, -1 for the ".." row, and 0 or more for
// a file of the open image. Callers must test for the negative value before they use it as an
// entry.
std::optional<int> TMainWindow::SelectedDiskEntry() const {
  if (openImage_.empty()) return std::nullopt;
  const QList<QTreeWidgetItem*> selected = lvFiles_->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  const QVariant entry = selected.first()->data(fcFilename, kDiskEntryRole);
  if (!entry.isValid()) return std::nullopt;
  return entry.toInt();
}

// A row without a kind reads as 0, so ask SelectedDiskEntry first whether the row is a file of an
// image.
uint8_t TMainWindow::SelectedDiskKind() const {
  const QList<QTreeWidgetItem*> selected = lvFiles_->selectedItems();
  if (selected.isEmpty()) return 0xFF;
  return static_cast<uint8_t>(selected.first()->data(fcFilename, kDiskKindRole).toUInt());
}

// The open image comes before the selection, so commands inside it work on it whichever row is
// selected.
std::string TMainWindow::DiskImageTarget() const {
  if (!openImage_.empty()) return openImage_;
  const QList<QTreeWidgetItem*> selected = lvFiles_->selectedItems();
  if (selected.isEmpty() || !selected.first()->data(fcFilename, kDiskImageRole).toBool()) return {};
  return selected.first()->text(fcFullPath).toStdString();
}

// With an image open, output goes to the folder that holds the image file.
std::string TMainWindow::OutputFolder() const {
  if (openImage_.empty()) return SelectedFolder();
  return std::filesystem::path(openImage_).parent_path().string();
}

// Gives a real path for the selection. A folder's file is used where it lies; a file of an image
// is first copied to a scratch folder that the result owns, so the result must be held as long as
// the path is in use. The path is empty for "..", for no selection, and after a failure, whose
// error has been shown by then.
TMainWindow::TWorkFile TMainWindow::SelectedWorkFile() {
  TWorkFile work;
  const std::optional<int> entry = SelectedDiskEntry();
  if (!entry) {
    work.Path = SelectedFile();
    return work;
  }
  if (*entry < 0) return work;
  work.Scratch = std::make_unique<TScratchFolder>();
  const TInstrumentResult copy =
      ExtractDiskEntry(openImage_, static_cast<size_t>(*entry), work.Scratch->Path(), false);
  if (!copy.Ok() || copy.Written.empty()) {
    ShowError(copy.Error);
    return {};
  }
  work.Path = copy.Written.front();
  return work;
}

// Where output made from the work file belongs. For /a/disk.img and a copy named PIANO.fzv it
// gives /a/PIANO.fzv; going by the copy's own path, the output would land in the scratch folder.
std::string TMainWindow::BesideOutput(const TWorkFile& work) const {
  if (!work.Scratch) return work.Path;
  return (std::filesystem::path(OutputFolder()) / ExtractFileName(work.Path)).string();
}

void TMainWindow::ExtractSelected() {
  const std::optional<int> entry = SelectedDiskEntry();
  const std::string image = DiskImageTarget();
  if (image.empty() || (entry && *entry < 0)) return;
  const std::string folder = OutputFolder();
  // A file of the open image, or every dump of the image selected in a folder.
  const TInstrumentResult result =
      entry ? ExtractDiskEntry(image, static_cast<size_t>(*entry), folder, false)
            : ExtractDiskFiles(image, {}, folder, false);
  // The list goes on showing the image, so there is no new row to select; the status bar tells
  // where the file went.
  if (!openImage_.empty()) {
    if (!result.Written.empty())
      statusBar()->showMessage(QString::fromStdString(
          "Extracted " + ExtractFileName(result.Written.back()) + " to " + folder));
    if (!result.Ok()) ShowError(result.Error);
    return;
  }
  // With nothing written, the image's own row stays selected.
  ShowInstrument(result, result.Written.empty() ? image : result.Written.back(), {});
}

void TMainWindow::AddChosenFilesToDisk() {
  const std::string image = DiskImageTarget();
  if (image.empty()) return;
  const QStringList chosen = QFileDialog::getOpenFileNames(
      this, QString::fromStdString("Add to " + ExtractFileName(image)),
      QString::fromStdString(OutputFolder()),
      "FZ dumps (*.fzf *.fzb *.fzv *.FZF *.FZB *.FZV);;All files (*)");
  // A cancelled dialog gives an empty list, and nothing is added.
  std::vector<std::string> files;
  for (const QString& file : chosen) files.push_back(file.toStdString());
  if (!files.empty()) AddFilesToDisk(image, files);
}

void TMainWindow::AddFilesToDisk(const std::string& image, const std::vector<std::string>& files) {
  if (image.empty() || files.empty()) return;
  const TInstrumentResult result = AddToDiskImage(image, files);
  // Notices are shown whether or not the adding succeeded.
  for (const std::string& notice : result.Notices) ShowInfo(notice);
  if (!result.Ok()) {
    ShowError(result.Error);
    return;
  }
  // Before the message below: for an open image this puts the image's summary in the status bar
  // and would overwrite it.
  ShellTreeChange();
  // In a folder the new rows have lost the selection; an open image's listing restores its own.
  if (openImage_.empty()) SelectFileRow(image);
  statusBar()->showMessage(QString::fromStdString(
      "Added " + std::to_string(result.Written.size()) +
      (result.Written.size() == 1 ? " file to " : " files to ") + ExtractFileName(image)));
  if (!result.Warnings.empty()) ShowInfo(BoxLines(result.Warnings));
}

void TMainWindow::RemoveSelectedFromDisk() {
  const std::optional<int> entry = SelectedDiskEntry();
  if (!entry || *entry < 0) return;
  // An entry was found, so a row is selected and first() has something to give. The name is read
  // now because the new listing deletes the row.
  const std::string name = lvFiles_->selectedItems().first()->text(fcFilename).toStdString();
  if (AskQuestion("Remove " + name + " from " + ExtractFileName(openImage_) + "?", false) !=
      TBoxAnswer::Yes)
    return;
  const TInstrumentResult result = RemoveDiskEntry(openImage_, static_cast<size_t>(*entry));
  if (!result.Ok()) {
    ShowError(result.Error);
    return;
  }
  // The listing writes its summary to the status bar, so the message has to follow it.
  ShellTreeChange();
  statusBar()->showMessage(QString::fromStdString("Removed " + name));
}

void TMainWindow::MakeNewDiskImage() {
  const std::string folder = SelectedFolder();
  if (folder.empty()) return;
  bool accepted = false;
  const QString label =
      QInputDialog::getText(this, "New disk image", "Label of the new disk:", QLineEdit::Normal,
                            "FZ DISK", &accepted)
          .trimmed();
  // A label of blanks alone is trimmed to nothing and counts as cancelled.
  if (!accepted || label.isEmpty()) return;
  const TInstrumentResult result = NewDiskImageInFolder(folder, label.toStdString());
  // The image is made in the tree's folder. An open image is left first, or ShowInstrument would
  // list that one and not find the new row.
  openImage_.clear();
  ShowInstrument(result, result.Written.empty() ? std::string() : result.Written.back(), {});
}

}  // namespace tolmira
