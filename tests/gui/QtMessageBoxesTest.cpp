/*
 * Shows each kind of message box for real and checks its caption, text, icon, buttons, default
 * button and modality, and the answer that Enter gives. A box blocks its caller in an event loop
 * of its own, so a timer started beforehand finds it, records it and presses Enter. The table in
 * the test pairs each call with what the timer should have seen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "QtMessageBoxes.h"

namespace tolmira {
namespace {

// What a box looked like when it came up; Enter then closed it.
struct TSeenBox {
  // Copies, since the box may be gone when the test compares them.
  QString Caption, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons Buttons;
  QMessageBox::StandardButton Default = QMessageBox::NoButton;
  bool ApplicationModal = false;
};

// Returns what the box looked like, and through answer what show() returned. show() must bring up
// a modal QMessageBox; with none, the result keeps its defaults and the comparisons fail.
TSeenBox PressEnterOnTheNextBox(const std::function<TBoxAnswer()>& show, TBoxAnswer& answer) {
  TSeenBox seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Not up yet: the next tick tries again.
    if (!box || !box->isVisible()) return;
    // Stopped before the key is sent, so no later tick can press Enter a second time.
    poll.stop();
    seen = {box->windowTitle(),
            box->text(),
            box->icon(),
            box->standardButtons(),
            box->standardButton(box->defaultButton()),
            box->windowModality() == Qt::ApplicationModal};
    QTest::keyClick(box, Qt::Key_Return);
  });
  // Started before show(), which does not return until the box is closed. The ticks arrive through
  // the box's own event loop.
  poll.start(10);
  answer = show();
  return seen;
}

TEST(QtMessageBoxes, EachKindWithItsCaptionIconButtonsAndDefault) {
  TQtMessageBoxes qtBoxes;
  struct Case {
    std::function<TBoxAnswer()> show;
    const char* caption;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    TBoxAnswer answerToEnter;
  };
  const Case cases[] = {
      {[] {
         // ShowInfo gives no answer, so the lambda supplies Ok to fit the table.
         ShowInfo("line 1\rline 2");
         return TBoxAnswer::Ok;
       },
       "Information", QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, TBoxAnswer::Ok},
      {[] {
         ShowError("line 1\rline 2");
         return TBoxAnswer::Ok;
       },
       "Error", QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, TBoxAnswer::Ok},
      {[] { return AskQuestion("line 1\rline 2", true); }, "Question", QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, TBoxAnswer::Yes},
      {[] { return AskQuestion("line 1\rline 2", false); }, "Question", QMessageBox::Question,
       QMessageBox::Yes | QMessageBox::No, QMessageBox::No, TBoxAnswer::No},
      {[] {
         ShowMessage("Tolmira - 1.0", "line 1\rline 2");
         return TBoxAnswer::Ok;
       },
       "Tolmira - 1.0", QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok, TBoxAnswer::Ok},
  };
  for (const Case& c : cases) {
    TBoxAnswer answer = TBoxAnswer::Ok;
    const TSeenBox seen = PressEnterOnTheNextBox(c.show, answer);
    EXPECT_EQ(seen.Caption.toStdString(), c.caption);
    // The '\r' that callers put between lines must reach the box as '\n'.
    EXPECT_EQ(seen.Text.toStdString(), "line 1\nline 2") << c.caption;
    EXPECT_EQ(seen.Icon, c.icon) << c.caption;
    EXPECT_EQ(seen.Buttons, c.buttons) << c.caption;
    EXPECT_EQ(seen.Default, c.defaultButton) << c.caption;
    EXPECT_TRUE(seen.ApplicationModal);
    EXPECT_EQ(answer, c.answerToEnter) << c.caption;
  }
}

}  // namespace
}  // namespace tolmira
