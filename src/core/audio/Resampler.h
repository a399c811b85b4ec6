#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "errors/CoreError.h"

struct soxr;

namespace tolmira {

// soxr's quality recipes that the program uses.
enum class TResampleQuality { High, VeryHigh };

// Float samples from one rate to another through soxr: the sound keeps its
// pitch and its length. A frame is one sample of every channel, interleaved.
class TResampler {
 public:
  // Raises ECoreError (Resample) when soxr refuses the rates: "Cannot
  // resample: " and soxr's own words, which are its Detail.
  TResampler(double fromRate, double toRate, unsigned channels = 1,
             TResampleQuality quality = TResampleQuality::VeryHigh);
  ~TResampler();
  TResampler(const TResampler&) = delete;
  TResampler& operator=(const TResampler&) = delete;

  // Replaces out's contents with every frame at the new rate that these make
  // ready; what the filter still holds comes with later calls and with Flush.
  // After a Flush the filter starts anew, as for another sound.
  void Process(const float* frames, size_t count, std::vector<float>& out);
  // Replaces out's contents with the rest, once the source has ended.
  void Flush(std::vector<float>& out);

  // The same into a buffer of the resampler's own, valid until the next call.
  const std::vector<float>& Process(const float* frames, size_t count);
  const std::vector<float>& Flush();

 private:
  // Takes all count frames (none and null: the end) and gives all soxr has ready.
  void Run(const float* frames, size_t count, std::vector<float>& out);

  soxr* soxr_ = nullptr;
  unsigned channels_;
  double ratio_;
  bool flushed_ = false;
  std::vector<float> out_;
};

}  // namespace tolmira
