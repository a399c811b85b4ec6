/*
 * Shows a sound's waveform, its description and an optional line about the sampler, without
 * holding up the window while the sound is read. The constructor takes what it needs from the
 * source and then hands it to a thread running ReadPeaks, which posts the finished peaks to the
 * view. The destructor raises stopReading_ and joins, so the thread never outlives the members it
 * uses.
 */
#include "PropertiesDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "MessageBoxes.h"
#include "QtMessageBoxes.h"
#include "WaveformView.h"
#include "audio/Audio.h"

namespace tolmira {

TPropertiesDialog::TPropertiesDialog(std::unique_ptr<TAudio32> source, const std::string& onSampler,
                                     QWidget* owner)
    : QDialog(owner) {
  setObjectName("PropertiesBox");
  setWindowTitle(kInfoCaption);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  waveform_ = new TWaveformView(this);
  waveform_->setObjectName("Waveform");
  // Must be read before the source is moved into the thread below.
  lblDescription_ = new QLabel(BoxText(source->Description()), this);
  lblDescription_->setObjectName("lblDescription");
  lblDescription_->setTextFormat(Qt::PlainText);
  lblSampler_ = new QLabel(QString::fromStdString(onSampler), this);
  lblSampler_->setObjectName("lblSampler");
  lblSampler_->setTextFormat(Qt::PlainText);
  lblSampler_->setVisible(!onSampler.empty());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  btnOk_ = buttons->button(QDialogButtonBox::Ok);
  btnOk_->setObjectName("btnOk");
  btnOk_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(waveform_);
  layout->addWidget(lblDescription_);
  layout->addWidget(lblSampler_);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // Started last, when the view exists. Columns() is evaluated in the capture, so the widget is
  // asked in the dialog's own thread.
  reader_ =
      std::thread([this, source = std::move(source), columns = waveform_->Columns()]() mutable {
        ReadPeaks(std::move(source), columns);
      });
}

TPropertiesDialog::~TPropertiesDialog() {
  // Set before the join, which would otherwise wait for the whole sound to be read.
  stopReading_ = true;
  reader_.join();
}

// In the reader's thread; the peaks go to the view in the dialog's. Peaks
// posted while the dialog goes are dropped with it.
void TPropertiesDialog::ReadPeaks(std::unique_ptr<TAudio32> source, int columns) {
  std::vector<TPeak> peaks =
      TWavePeaks(columns).Read(*source, [this] { return stopReading_.load(); });
  source.reset();
  if (stopReading_) return;
  // Widgets may be touched only in their own thread, hence the queued call.
  QMetaObject::invokeMethod(
      waveform_,
      [view = waveform_, peaks = std::move(peaks)]() mutable { view->SetPeaks(std::move(peaks)); },
      Qt::QueuedConnection);
}

}  // namespace tolmira
