/*
 * Catches what escapes from event handlers and commands and turns it into an error box, so that
 * the event loop goes on.
 */
#include "Application.h"

#include <string>

#include "MessageBoxes.h"

namespace tolmira {

namespace {

// Call it inside a catch block: the bare throw raises the current exception again to learn its
// type, and without one ends the program.
void ReportUncaught() {
  try {
    throw;
  } catch (const std::exception& error) {
    ShowError(error.what());
  } catch (...) {
    ShowError("Unknown error");
  }
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("tolmira");
  setApplicationVersion("1.0");
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportUncaught();
    return false;
  }
}

void RunCommand(const std::function<void()>& command) {
  try {
    command();
  } catch (...) {
    ReportUncaught();
  }
}

}  // namespace tolmira
