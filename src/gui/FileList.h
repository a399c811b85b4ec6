#pragma once

#include <QStringList>
#include <QTreeWidget>
#include <Qt>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tolmira {

enum TFileColumn { fcFilename, fcType, fcSize, fcFullPath, fcCount };

// What a row stands for beside its texts (data of its first column): a disk
// image in a folder; a file of an open image, by its place in the directory
// (-1 for the ".." row), and its kind.
constexpr int kDiskImageRole = Qt::UserRole;
constexpr int kDiskEntryRole = Qt::UserRole + 1;
constexpr int kDiskKindRole = Qt::UserRole + 2;

// A row of the file list, sorted as a file manager sorts: names in their
// natural order, sizes by their value, types by their text and then names. A
// pinned row (the ".." that leaves a disk image) stays first either way.
class TFileRow final : public QTreeWidgetItem {
 public:
  TFileRow(const QStringList& texts, int64_t size, bool pinned = false)
      : QTreeWidgetItem(texts), size_(size), pinned_(pinned) {}

  bool operator<(const QTreeWidgetItem& other) const override;

 private:
  int64_t size_;
  bool pinned_;
};

// The list of files: its rows are dragged out as the files they name, and
// files dropped on it are handed to OnDropFiles with the row they fell on
// (none when they fell below the rows).
class TFileList final : public QTreeWidget {
 public:
  explicit TFileList(QWidget* parent = nullptr);

  // Whether files may be dropped on this row (or on the list when it is
  // null); none are taken without it.
  std::function<bool(const QTreeWidgetItem* row)> AcceptsDrop;
  std::function<void(const QTreeWidgetItem* row, const std::vector<std::string>& files)>
      OnDropFiles;

 protected:
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
  QStringList mimeTypes() const override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool Acceptable(const QDropEvent* event) const;
};

}  // namespace tolmira
