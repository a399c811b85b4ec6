/*
 * Shows files as sortable rows and lets them be dragged out and dropped in as local file URLs. Qt
 * asks the rows for their order. A drag over the list is judged at every move and once more at the
 * drop, through the AcceptsDrop callback, before OnDropFiles gets the files. The list does nothing
 * with them itself; its owner sets both callbacks.
 */
#include "FileList.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>

#include "files/FileListing.h"

namespace tolmira {

namespace {

// The local files a drop carries; none when anything else comes with them.
std::vector<std::string> DroppedFiles(const QMimeData* mime) {
  std::vector<std::string> files;
  if (!mime || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) return {};
    files.push_back(url.toLocalFile().toStdString());
  }
  return files;
}

}  // namespace

// Other rows are cast without a check, so the list may hold TFileRow items alone. Equal sizes and
// equal types fall through to the names.
bool TFileRow::operator<(const QTreeWidgetItem& other) const {
  const auto& row = static_cast<const TFileRow&>(other);
  const QTreeWidget* list = treeWidget();
  if (pinned_ != row.pinned_) {
    // Qt sorts downwards by asking the other way round.
    const bool upwards = !list || list->header()->sortIndicatorOrder() == Qt::AscendingOrder;
    // Upwards, the pinned row counts as the smaller one. Downwards it counts as the greater one,
    // which again puts it first.
    return pinned_ == upwards;
  }
  const int column = list ? list->sortColumn() : fcFilename;
  if (column == fcSize && size_ != row.size_) return size_ < row.size_;
  if (column == fcType) {
    const int types = text(fcType).compare(row.text(fcType), Qt::CaseInsensitive);
    if (types != 0) return types < 0;
  }
  return NaturalLess(text(fcFilename).toStdString(), row.text(fcFilename).toStdString());
}

TFileList::TFileList(QWidget* parent) : QTreeWidget(parent) {
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  // Files go onto a row or the list, not between two rows, so a line there would mislead.
  setDropIndicatorShown(false);
}

QStringList TFileList::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

// Rows without a path, such as files inside a disk image, are left out. Null when none is left,
// and Qt then starts no drag; otherwise the caller owns the result.
QMimeData* TFileList::mimeData(const QList<QTreeWidgetItem*>& items) const {
  QList<QUrl> urls;
  for (const QTreeWidgetItem* item : items)
    if (const QString path = item->text(fcFullPath); !path.isEmpty())
      urls.append(QUrl::fromLocalFile(path));
  if (urls.isEmpty()) return nullptr;
  auto* mime = new QMimeData;
  mime->setUrls(urls);
  return mime;
}

bool TFileList::Acceptable(const QDropEvent* event) const {
  if (!AcceptsDrop || DroppedFiles(event->mimeData()).empty()) return false;
  const QTreeWidgetItem* row = itemAt(event->position().toPoint());
  // A row never takes itself.
  if (row && event->source() == this && row->isSelected()) return false;
  return AcceptsDrop(row);
}

void TFileList::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppedFiles(event->mimeData()).empty()) {
    event->ignore();
    return;
  }
  // Taken here, judged row by row as the files move.
  event->acceptProposedAction();
}

void TFileList::dragMoveEvent(QDragMoveEvent* event) {
  if (Acceptable(event)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TFileList::dropEvent(QDropEvent* event) {
  if (!Acceptable(event)) {
    event->ignore();
    return;
  }
  // Reported as a copy: a source told of a move could delete its files.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  const QTreeWidgetItem* row = itemAt(event->position().toPoint());
  // The handler may fill the list anew, which deletes the row; use nothing of it after this call.
  if (OnDropFiles) OnDropFiles(row, DroppedFiles(event->mimeData()));
}

}  // namespace tolmira
