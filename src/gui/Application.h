#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace tolmira {

// The program's application object. An error that a command lets out is
// shown in an error box with its message, and the program goes on.
class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs a command; an error it raises ends the command, not the program, and
// is shown in an error box.
void RunCommand(const std::function<void()>& command);

}  // namespace tolmira
