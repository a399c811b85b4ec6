/*
 * Keeps the peaks handed to SetPeaks and draws them on each repaint, scaled to a widget of fixed
 * size.
 */
#include "WaveformView.h"

#include <QPainter>
#include <algorithm>

namespace tolmira {

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 96;

}  // namespace

TWaveformView::TWaveformView(QWidget* parent) : QWidget(parent) { setFixedSize(kWidth, kHeight); }

void TWaveformView::SetPeaks(std::vector<TPeak> peaks) {
  peaks_ = std::move(peaks);
  hasPeaks_ = true;
  update();
  emit PeaksChanged();
}

void TWaveformView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().base());
  const double middle = height() / 2.0;
  // One pixel less, 47 of 48, keeps full-scale peaks inside the widget.
  const double half = middle - 1;
  painter.setPen(palette().mid().color());
  painter.drawLine(QPointF(0, middle), QPointF(width(), middle));
  if (peaks_.empty()) return;
  painter.setPen(palette().text().color());
  const auto count = static_cast<int64_t>(peaks_.size());
  for (int x = 0; x < width(); ++x) {
    // Scales the column to a peak index: with 90 peaks over 360 columns, columns 0 to 3 take peak
    // 0 and column 359 takes peak 89.
    const TPeak& peak = peaks_[static_cast<size_t>(x * count / width())];
    const double top = middle - std::clamp(peak.Max, -1.0f, 1.0f) * half;
    const double bottom = middle - std::clamp(peak.Min, -1.0f, 1.0f) * half;
    painter.drawLine(QPointF(x + 0.5, top), QPointF(x + 0.5, bottom));
  }
}

}  // namespace tolmira
