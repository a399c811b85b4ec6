/*
 * Checks that an exception let out of a Qt event handler ends in an error box, and that the event
 * loop then still delivers the next event.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <stdexcept>

#include "GuiTestSupport.h"

namespace tolmira {
namespace {

// An object whose event handling fails, as a command can.
class TFailingObject : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("Cannot open file \"x\". gone");
    return QObject::event(event);
  }
};

TEST(Application, AnErrorLetOutOfAnEventIsShownAndTheLoopGoesOn) {
  guitest::TBoxes boxes;
  TFailingObject failing;
  QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
  // The second event is the proof that the loop goes on: two boxes can only appear if it outlived
  // the first exception.
  QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
  ASSERT_TRUE(guitest::WaitFor([&] { return boxes.Shown.size() == 2; }));
  EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::mbkError);
  EXPECT_EQ(boxes.Shown[0].Caption, "Error");
  EXPECT_EQ(boxes.Shown[0].Text, "Cannot open file \"x\". gone");
}

}  // namespace
}  // namespace tolmira
