#include "GuiTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <vector>

#include "FZSampler.h"
#include "TestSupport.h"
#include "audio/Audio.h"
#include "streams/WaveFormat.h"

namespace guitest {

using namespace tolmira;

TBoxes::TBoxes()
    : scope_([this](const TMessageBox& box) {
        Shown.push_back(box);
        if (box.Kind != TMessageBoxKind::mbkQuestion) return kIdOk;
        if (Answers.empty()) return kIdNo;
        const int answer = Answers.front();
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
    if (steps[taken].Ready()) {
      // One step a tick: the next sees what this one's action has caused.
      steps[taken++].Act();
    } else if (elapsed.elapsed() > limitMs) {
      timedOut = true;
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

void WriteWav(const std::string& path, uint16_t channels, uint32_t rate, uint16_t bits,
              int frames) {
  tWAVEFORMATEX format = MakePcmFormat(channels, rate, bits);
  std::vector<uint8_t> data(static_cast<size_t>(frames) * format.nBlockAlign);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  TAudio out;
  out.Open(path, &format);
  if (!out.IsWritable() ||
      out.Write(data.data(), static_cast<int>(data.size())) != static_cast<int>(data.size()))
    throw std::runtime_error("cannot write " + path);
}

void WriteVoice(const std::string& path, int samples) {
  tWAVEFORMATEX format = MakePcmFormat(1, 36000, 16);
  std::vector<int16_t> data(static_cast<size_t>(samples));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>((i % 64) * 500 - 16000);
  const int bytes = samples * 2;
  TAudio out;
  out.Open(path, &format);
  if (!out.IsWritable() || out.Write(data.data(), bytes) != bytes)
    throw std::runtime_error("cannot write " + path);
}

void WriteBank(const std::string& path, int voices, int samplesEach) {
  std::vector<std::vector<int16_t>> samples(static_cast<size_t>(voices));
  size_t i = 0;
  for (auto& voice : samples)
    for (int n = 0; n < samplesEach; ++n, ++i)
      voice.push_back(static_cast<int16_t>((i % 100) * 300));
  testsupport::WriteFile(path, sim::MakeBankImage(samples));
}

}  // namespace guitest
