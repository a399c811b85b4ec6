#pragma once

#include <QDialog>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

class QLabel;
class QPushButton;

namespace tolmira {

class TAudio32;
class TWaveformView;

// Properties of an audio file: the picture of its sound above its
// description, what it takes on the sampler, and OK. The sound is read in a thread of its own from
// a source of its own, so the window, and a playback, go on meanwhile; closing the dialog early
// ends the reading.
class TPropertiesDialog : public QDialog {
  Q_OBJECT

 public:
  // Takes the open source, whose current item it pictures; onSampler is shown
  // below the description when there is one.
  TPropertiesDialog(std::unique_ptr<TAudio32> source, const std::string& onSampler = {},
                    QWidget* owner = nullptr);
  ~TPropertiesDialog() override;

 private:
  void ReadPeaks(std::unique_ptr<TAudio32> source, int columns);

  TWaveformView* waveform_ = nullptr;
  QLabel* lblDescription_ = nullptr;
  QLabel* lblSampler_ = nullptr;
  QPushButton* btnOk_ = nullptr;
  std::atomic<bool> stopReading_{false};
  std::thread reader_;
};

}  // namespace tolmira
