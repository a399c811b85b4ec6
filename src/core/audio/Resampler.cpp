#include "audio/Resampler.h"

#include <soxr.h>

#include <cmath>

namespace tolmira {

namespace {

// Room beyond the frames the ratio foresees, for what the filter held back.
constexpr size_t kRoomSlack = 64;

ECoreError ResampleError(const std::string& reason) {
  return ECoreError(TCoreErrorKind::Resample, "Cannot resample: " + reason, reason);
}

void Check(soxr_error_t error) {
  if (error) throw ResampleError(error);
}

unsigned long RecipeOf(TResampleQuality quality) {
  return quality == TResampleQuality::High ? SOXR_HQ : SOXR_VHQ;
}

}  // namespace

TResampler::TResampler(double fromRate, double toRate, unsigned channels, TResampleQuality quality)
    : channels_(channels), ratio_(toRate / fromRate) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t recipe = soxr_quality_spec(RecipeOf(quality), 0);
  // One thread: the caller's own, whichever it is.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_ = soxr_create(fromRate, toRate, channels, &error, &io, &recipe, &runtime);
  if (!soxr_) throw ResampleError(error ? error : "the rate cannot be converted");
}

TResampler::~TResampler() { soxr_delete(soxr_); }

void TResampler::Process(const float* frames, size_t count, std::vector<float>& out) {
  // No frames is no end: soxr takes an empty input as the flush.
  if (count == 0) {
    out.clear();
    return;
  }
  if (flushed_) {
    soxr_clear(soxr_);
    flushed_ = false;
  }
  Run(frames, count, out);
}

void TResampler::Flush(std::vector<float>& out) {
  Run(nullptr, 0, out);
  flushed_ = true;
}

const std::vector<float>& TResampler::Process(const float* frames, size_t count) {
  Process(frames, count, out_);
  return out_;
}

const std::vector<float>& TResampler::Flush() {
  Flush(out_);
  return out_;
}

// Each pass takes what input soxr accepts for the room left and fills it; the
// room grows until all input is taken and soxr gives less than there is room.
void TResampler::Run(const float* frames, size_t count, std::vector<float>& out) {
  size_t room =
      static_cast<size_t>(std::ceil(static_cast<double>(count + 1) * ratio_)) + kRoomSlack;
  size_t made = 0;
  out.resize(room * channels_);
  for (;;) {
    size_t taken = 0;
    size_t given = 0;
    Check(soxr_process(soxr_, frames, count, frames ? &taken : nullptr,
                       out.data() + made * channels_, room - made, &given));
    if (frames && taken == 0 && given == 0) break;
    made += given;
    if (frames) {
      frames += taken * channels_;
      count -= taken;
    }
    if (made < room && (frames ? count == 0 : given == 0)) break;
    if (made == room) {
      room += room / 2 + kRoomSlack;
      out.resize(room * channels_);
    }
  }
  out.resize(made * channels_);
}

}  // namespace tolmira
