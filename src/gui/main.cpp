// tolmira: the window.
#include <clocale>

#include "Application.h"
#include "MainWindow.h"
#include "QtMessageBoxes.h"

int main(int argc, char** argv) {
  tolmira::TApplication app(argc, argv);
  // Size texts follow the user's decimal separator.
  std::setlocale(LC_NUMERIC, "");
  tolmira::TQtMessageBoxes messageBoxes;
  tolmira::TMainWindow window;
  window.show();
  return app.exec();
}
