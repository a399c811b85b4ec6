// The device tests run inside a Qt event loop, where the devices deliver
// their notices.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  // A missing test server must fail the tests, not start a server of its own.
  if (qEnvironmentVariableIsEmpty("JACK_NO_START_SERVER")) qputenv("JACK_NO_START_SERVER", "1");
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
