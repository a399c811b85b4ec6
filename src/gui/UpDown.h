#pragma once

#include <QWidget>

class QToolButton;

namespace tolmira {

// A pair of arrow buttons beside an edit, as the transfer dialog's channel and
// memory position have them: each click asks for one step up or down; what
// the value becomes is the owner's business.
class TUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit TUpDown(QWidget* parent = nullptr);

 signals:
  void Stepped(int delta);

 private:
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace tolmira
