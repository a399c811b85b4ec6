/*
 * Shows a program message as a modal Qt box and turns the pressed button into a TBoxAnswer. A
 * question offers Yes and No; the other kinds offer only OK and answer Ok however they are closed.
 */
#include "QtMessageBoxes.h"

#include <QMessageBox>
#include <QString>

namespace tolmira {

QString BoxText(const std::string& text) {
  QString lines = QString::fromStdString(text);
  // Pairs go first: replacing single returns first would turn "a\r\nb" into two line breaks.
  lines.replace("\r\n", "\n");
  lines.replace('\r', '\n');
  return lines;
}

namespace {

QMessageBox::Icon BoxIcon(TMessageBoxKind kind) {
  switch (kind) {
    case TMessageBoxKind::mbkInformation:
      return QMessageBox::Information;
    case TMessageBoxKind::mbkError:
      return QMessageBox::Critical;
    case TMessageBoxKind::mbkQuestion:
      return QMessageBox::Question;
    case TMessageBoxKind::mbkMessage:
      return QMessageBox::NoIcon;
  }
  // Reached only by a value outside the enumeration; the switch has no default.
  return QMessageBox::NoIcon;
}

}  // namespace

TBoxAnswer ShowQtMessageBox(const TMessageBox& box) {
  QMessageBox message(BoxIcon(box.Kind), QString::fromStdString(box.Caption), BoxText(box.Text));
  message.setWindowModality(Qt::ApplicationModal);
  // Keeps Qt from reading text that looks like markup as rich text.
  message.setTextFormat(Qt::PlainText);
  if (box.Kind == TMessageBoxKind::mbkQuestion) {
    message.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    message.setDefaultButton(box.DefaultYes ? QMessageBox::Yes : QMessageBox::No);
    // Escape and the close box answer No, the answer that keeps things.
    return message.exec() == QMessageBox::Yes ? TBoxAnswer::Yes : TBoxAnswer::No;
  }
  message.setStandardButtons(QMessageBox::Ok);
  message.setDefaultButton(QMessageBox::Ok);
  message.exec();
  return TBoxAnswer::Ok;
}

}  // namespace tolmira
