/*
 * Stacks two arrow buttons without a gap and turns their clicks into Stepped(1) and Stepped(-1),
 * keeping no value of its own.
 */
#include "UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace tolmira {

namespace {

QToolButton* ArrowButton(Qt::ArrowType arrow, const char* name) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setArrowType(arrow);
  button->setAutoRepeat(true);
  // A click leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  // The buttons' own size hints are ignored, so the layout shares out whatever height the owner
  // gives.
  button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  return button;
}

}  // namespace

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent),
      up_(ArrowButton(Qt::UpArrow, "Up")),
      down_(ArrowButton(Qt::DownArrow, "Down")) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(up_);
  layout->addWidget(down_);
  connect(up_, &QToolButton::clicked, this, [this] { emit Stepped(1); });
  connect(down_, &QToolButton::clicked, this, [this] { emit Stepped(-1); });
}

}  // namespace tolmira
