#pragma once

#include <QAction>
#include <QMenu>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "MessageBoxes.h"

namespace guitest {

// As the device tests wait, with a longer limit: a window does more per step.
inline bool WaitFor(const std::function<bool()>& done, int limitMs = 20000) {
  return devicetest::WaitFor(done, limitMs);
}

// One step of a test inside a modal dialog: once Ready() holds, Act() runs.
struct TStep {
  std::function<bool()> Ready;
  std::function<void()> Act;
};

// Runs a command that shows a modal dialog and takes the steps in turn from
// inside the dialog's event loop. Returns how many steps were taken; when the
// time is up first, the dialog is closed so the command can end.
size_t RunModal(const std::function<void()>& command, const std::vector<TStep>& steps,
                int limitMs = 30000);

// Answers the program's message boxes: records each, answers questions from
// a list (No when it is empty).
class TBoxes {
 public:
  TBoxes();
  std::vector<tolmira::TMessageBox> Shown;
  std::deque<tolmira::TBoxAnswer> Answers;
  std::vector<std::string> Texts() const;

 private:
  tolmira::ScopedMessageBoxHandler scope_;
};

template <typename T>
T* Find(const QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(name);
  if (!child) throw std::runtime_error(std::string("no ") + name);
  return child;
}

inline QAction* Action(const QObject& window, const char* name) {
  return Find<QAction>(window, name);
}

// Opens a menu as the user does, which runs its enabling.
inline void OpenMenu(const QObject& window, const char* name) {
  emit Find<QMenu>(window, name)->aboutToShow();
}

// The rows of the file list: their captions.
std::vector<std::string> Captions(const QTreeWidget& list);
// Selects the row with this caption; false when there is none.
bool SelectRow(QTreeWidget& list, const std::string& caption);

}  // namespace guitest
