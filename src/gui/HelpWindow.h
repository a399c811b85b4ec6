#pragma once

#include <QWidget>

class QTextBrowser;

namespace tolmira {

// The help pages in a window of the program, so that Help works without a
// web browser: links between the pages are followed here, links out of
// them go to the desktop's browser.
class THelpWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit THelpWindow(QWidget* parent = nullptr);

  // Shows the contents page, or says that the pages are not installed.
  void ShowContents();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QTextBrowser* browser_ = nullptr;
};

}  // namespace tolmira
