// Pictures of the window and its dialogs for the README, drawn offscreen:
//   tolmira-screenshots OUTPUT_FOLDER SAMPLE_FOLDER
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTreeWidget>
#include <QWidget>
#include <cstdio>

#include "Application.h"
#include "MainWindow.h"

namespace {

bool Save(QWidget& widget, const QString& file) {
  widget.show();
  QCoreApplication::processEvents();
  const QImage picture = widget.grab().toImage().convertToFormat(QImage::Format_RGB888);
  if (!picture.save(file, "PNG", 9)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
  }
  std::printf("%s\n", qPrintable(file));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  tolmira::TApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: tolmira-screenshots OUTPUT_FOLDER SAMPLE_FOLDER\n");
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(output);

  tolmira::TForm1 window;
  if (!window.SelectFolder(argv[2])) {
    std::fprintf(stderr, "no folder %s\n", argv[2]);
    return 1;
  }
  if (auto* files = window.findChild<QTreeWidget*>("lvFiles"); files && files->topLevelItemCount())
    files->setCurrentItem(files->topLevelItem(0));
  bool saved = Save(window, output + "/main-window.png");
  return saved ? 0 : 1;
}
