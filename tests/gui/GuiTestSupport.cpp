/*
 * Lets a test work the program's windows without a user. Message boxes are recorded and answered
 * from a queue, modal dialogs are worked by a timer that ticks inside their own event loop, and
 * rows of the file list are read or chosen by caption.
 */
#include "GuiTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <vector>

namespace guitest {

using namespace tolmira;

TBoxes::TBoxes()
    : scope_([this](const TMessageBox& box) {
        Shown.push_back(box);
        if (box.Kind != TMessageBoxKind::mbkQuestion) return TBoxAnswer::Ok;
        if (Answers.empty()) return TBoxAnswer::No;
        const TBoxAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
      }) {}

std::vector<std::string> TBoxes::Texts() const {
  std::vector<std::string> texts;
  for (const TMessageBox& box : Shown) texts.push_back(box.Text);
  return texts;
}

size_t RunModal(const std::function<void()>& command, const std::vector<TStep>& steps,
                int limitMs) {
  size_t taken = 0;
  bool timedOut = false;
  QElapsedTimer elapsed;
  elapsed.start();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (timedOut || taken == steps.size()) return;
    // The index moves on before Act() runs, so if an action opens an event loop of its own, a tick
    // inside it takes the next step and not the same one again.
    if (steps[taken].Ready()) {
      // One step a tick: the next sees what this one's action has caused.
      steps[taken++].Act();
    } else if (elapsed.elapsed() > limitMs) {
      timedOut = true;
      // The limit covers all steps together. Rejecting the dialog ends its loop, so command()
      // returns and the caller sees fewer steps taken than it gave.
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
    }
  });
  tick.start(10);
  command();
  return taken;
}

std::vector<std::string> Captions(const QTreeWidget& list) {
  std::vector<std::string> captions;
  for (int row = 0; row < list.topLevelItemCount(); ++row)
    captions.push_back(list.topLevelItem(row)->text(0).toStdString());
  return captions;
}

bool SelectRow(QTreeWidget& list, const std::string& caption) {
  for (int row = 0; row < list.topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = list.topLevelItem(row);
    if (item->text(0).toStdString() != caption) continue;
    list.setCurrentItem(item);
    return true;
  }
  return false;
}

}  // namespace guitest
