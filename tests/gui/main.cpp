// The window's tests run on the offscreen platform inside the program's own
// application object, so an error a command lets out is caught as in use.
#include <gtest/gtest.h>

#include <QByteArray>
#include <clocale>

#include "Application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A missing test server must fail the tests, not start a server of its own.
  if (qEnvironmentVariableIsEmpty("JACK_NO_START_SERVER")) qputenv("JACK_NO_START_SERVER", "1");
  tolmira::TApplication app(argc, argv);
  // Size texts with a full stop, whatever the machine's locale.
  std::setlocale(LC_NUMERIC, "C");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
