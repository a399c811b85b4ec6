/*
 * Shows the help pages in a text browser that fills a window of its own. The window takes its
 * title from the page shown, and the browser follows the links. The owner keeps the window and
 * calls ShowContents to bring it up, as often as it likes.
 */
#include "HelpWindow.h"

#include <QKeyEvent>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ProductSettings.h"

namespace tolmira {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 520;

}  // namespace

// Qt::Window gives it a frame of its own although it has a parent, which still deletes it.
THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("HelpWindow");
  setWindowTitle(QString(kApplicationTitle) + " - Help");
  resize(kWidth, kHeight);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("HelpBrowser");
  browser_->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  // The page's own title names the window.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QString(kApplicationTitle) + " - Help" : title);
  });
}

void THelpWindow::ShowContents() {
  const QUrl contents = HelpContentsUrl();
  if (contents.isEmpty())
    browser_->setHtml("<p>The help pages are not installed.</p>");
  else
    browser_->setSource(contents);
  show();
  // A window that is already open may lie behind others; show alone would leave it there.
  raise();
  activateWindow();
}

// Esc closes it, as it closes a dialog.
void THelpWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tolmira
