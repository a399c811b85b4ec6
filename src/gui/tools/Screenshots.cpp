// Pictures of the window and its dialogs for the README, drawn offscreen:
//   tolmira-screenshots OUTPUT_FOLDER SAMPLE_FOLDER
// With MIDI ports about (a JACK server with the simulated sampler), the
// dialogs show them: the transfer dialog in the middle of a send, and ready
// to receive.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <memory>

#include "Application.h"
#include "MainWindow.h"
#include "MessageBoxes.h"
#include "MidiSettingsDialog.h"
#include "PropertiesDialog.h"
#include "TransferDialog.h"
#include "WaveformView.h"
#include "audio/Audio.h"
#include "convert/SamplerFootprint.h"

namespace {

// Lets the window settle: events for a while, or until done() holds.
void Settle(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < limitMs)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Save(QWidget& widget, const QString& file) {
  const QImage picture = widget.grab().toImage().convertToFormat(QImage::Format_RGB888);
  if (!picture.save(file, "PNG", 9)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    return false;
  }
  std::printf("%s\n", qPrintable(file));
  return true;
}

// The transfer dialog on the screen once its ports offer Transmit.
bool SaveReadyToTransmit(tolmira::TTransferDialog& dialog, const QString& file) {
  dialog.show();
  auto* transmit = dialog.findChild<QPushButton*>("btnTransmit");
  Settle([&] { return transmit && transmit->isEnabled(); }, 3000);
  const bool saved = Save(dialog, file);
  dialog.hide();
  return saved;
}

// The transfer dialog a third of the way through a send, then halted.
bool SaveSending(tolmira::TTransferDialog& dialog, const QString& file) {
  dialog.show();
  auto* transmit = dialog.findChild<QPushButton*>("btnTransmit");
  auto* progress = dialog.findChild<QProgressBar*>("pbProgress");
  Settle([&] { return transmit && transmit->isEnabled(); }, 3000);
  if (transmit) transmit->click();
  Settle(
      [&] {
        return progress && progress->maximum() > 0 && progress->value() * 3 >= progress->maximum();
      },
      20000);
  // The line under the bar shows the second that has just begun.
  Settle([] { return false; }, 200);
  const bool saved = Save(dialog, file);
  if (auto* halt = dialog.findChild<QPushButton*>("btnHalt")) halt->click();
  dialog.hide();
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  tolmira::TApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: tolmira-screenshots OUTPUT_FOLDER SAMPLE_FOLDER\n");
    return 2;
  }
  const QString output = QString::fromLocal8Bit(argv[1]);
  const std::string samples = argv[2];
  QDir().mkpath(output);
  // Boxes go to the console: nobody is there to press OK.
  tolmira::ScopedMessageBoxHandler console([](const tolmira::TMessageBox& box) {
    std::fprintf(stderr, "%s: %s\n", box.Caption.c_str(), box.Text.c_str());
    return box.DefaultAnswer();
  });

  tolmira::TMainWindow window;
  window.SetSettingsFileName(QDir(output).filePath("screenshots.ini").toStdString());
  if (!window.SelectFolder(samples)) {
    std::fprintf(stderr, "no folder %s\n", samples.c_str());
    return 1;
  }
  if (auto* files = window.findChild<QTreeWidget*>("lvFiles"))
    for (int row = 0; row < files->topLevelItemCount(); ++row)
      if (files->topLevelItem(row)->text(0) == "chord.fzb")
        files->setCurrentItem(files->topLevelItem(row));
  window.show();
  Settle([] { return false; }, 300);
  bool saved = Save(window, output + "/main-window.png");

  // The disk image opened like a folder.
  window.OpenDiskImage(samples + "/Strings.img");
  Settle([] { return false; }, 300);
  saved = Save(window, output + "/disk-image.png") && saved;
  window.LeaveDiskImage();

  // Properties of the voice that a bank's first voice is made from.
  auto source = std::make_unique<tolmira::TAudio32>();
  source->Open(samples + "/tone.wav", nullptr);
  const std::optional<tolmira::TSamplerFootprint> footprint =
      tolmira::SamplerFootprint(samples + "/tone.wav", window.ConvertOptions());
  tolmira::TPropertiesDialog properties(
      std::move(source), footprint ? tolmira::SamplerFootprintText(*footprint) : std::string(),
      &window);
  properties.show();
  auto* waveform = properties.findChild<tolmira::TWaveformView*>();
  Settle([&] { return waveform && waveform->HasPeaks(); }, 5000);
  saved = Save(properties, output + "/properties.png") && saved;
  properties.hide();

  tolmira::TMidiSettingsDialog settings(&window);
  settings.SetDeviceIndexes(0, 0);
  saved = Save(settings, output + "/midi-settings.png") && saved;

  tolmira::TTransferSettings send;
  send.Path = samples + "/tone.fzv";
  tolmira::TTransferDialog transfer(&window);
  if (transfer.Prepare(send)) saved = SaveSending(transfer, output + "/transfer.png") && saved;
  transfer.FormClose();

  tolmira::TTransferSettings receiving;
  receiving.Direction = tolmira::TTransferDirection::Receive;
  receiving.Path = samples;
  tolmira::TTransferDialog receive(&window);
  receive.Prepare(receiving);
  saved = SaveReadyToTransmit(receive, output + "/receive.png") && saved;
  receive.FormClose();
  return saved ? 0 : 1;
}
