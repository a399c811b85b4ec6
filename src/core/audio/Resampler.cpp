#include "audio/Resampler.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace tolmira {

namespace {

constexpr size_t kFlushChunk = 4096;

void Check(soxr_error_t error) {
  if (error) throw std::runtime_error(std::string("Cannot resample: ") + error);
}

}  // namespace

TResampler::TResampler(double fromRate, double toRate) : ratio_(toRate / fromRate) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  soxr_ = soxr_create(fromRate, toRate, 1, &error, &io, &quality, nullptr);
  Check(error);
}

TResampler::~TResampler() { soxr_delete(soxr_); }

const std::vector<float>& TResampler::Process(const float* samples, size_t count) {
  out_.clear();
  while (count > 0) {
    chunk_.resize(static_cast<size_t>(std::ceil(static_cast<double>(count) * ratio_)) + 64);
    size_t used = 0;
    size_t made = 0;
    Check(soxr_process(soxr_, samples, count, &used, chunk_.data(), chunk_.size(), &made));
    out_.insert(out_.end(), chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(made));
    if (used == 0 && made == 0) break;
    samples += used;
    count -= used;
  }
  return out_;
}

const std::vector<float>& TResampler::Flush() {
  out_.clear();
  chunk_.resize(kFlushChunk);
  for (;;) {
    size_t made = 0;
    Check(soxr_process(soxr_, nullptr, 0, nullptr, chunk_.data(), chunk_.size(), &made));
    out_.insert(out_.end(), chunk_.begin(), chunk_.begin() + static_cast<std::ptrdiff_t>(made));
    if (made < chunk_.size()) return out_;
  }
}

}  // namespace tolmira
