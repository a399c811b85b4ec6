#pragma once

#include <QString>
#include <string>

#include "MessageBoxes.h"

// The program's message boxes as Qt message boxes: no owner window, modal to
// the whole application, with the caption, icon, buttons and default button
// of their kind.
namespace tolmira {

TBoxAnswer ShowQtMessageBox(const TMessageBox& box);

// A text of the program, whose lines are separated by carriage returns, as
// Qt shows lines.
QString BoxText(const std::string& text);

// Makes every message box of the program a Qt message box until the returned
// object goes; tests install their own handler instead.
class TQtMessageBoxes : public ScopedMessageBoxHandler {
 public:
  TQtMessageBoxes() : ScopedMessageBoxHandler(ShowQtMessageBox) {}
};

}  // namespace tolmira
