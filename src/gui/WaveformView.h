#pragma once

#include <QWidget>
#include <vector>

#include "audio/WavePeaks.h"

namespace tolmira {

// A picture of a sound: for each column of pixels a line from the lowest to
// the highest sample of its stretch, about a centre line. Fewer peaks than
// columns are spread over the width.
class TWaveformView : public QWidget {
  Q_OBJECT

 public:
  explicit TWaveformView(QWidget* parent = nullptr);

  // One peak per column of the width reads best.
  int Columns() const { return width(); }
  void SetPeaks(std::vector<TPeak> peaks);
  const std::vector<TPeak>& Peaks() const { return peaks_; }
  // The peaks have been set, perhaps to none (a sound without frames).
  bool HasPeaks() const { return hasPeaks_; }

 signals:
  void PeaksChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<TPeak> peaks_;
  bool hasPeaks_ = false;
};

}  // namespace tolmira
