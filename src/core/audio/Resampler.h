#pragma once

#include <cstddef>
#include <vector>

struct soxr;

namespace tolmira {

// One channel of float samples from one rate to another through soxr at its
// very high quality: the sound keeps its pitch and its length.
class TResampler {
 public:
  // Throws std::runtime_error with soxr's text when it refuses the rates.
  TResampler(double fromRate, double toRate);
  ~TResampler();
  TResampler(const TResampler&) = delete;
  TResampler& operator=(const TResampler&) = delete;

  // The samples at the new rate that these make ready; what the filter still
  // holds comes with later calls and with Flush.
  const std::vector<float>& Process(const float* samples, size_t count);
  // The rest, once the source has ended.
  const std::vector<float>& Flush();

 private:
  soxr* soxr_ = nullptr;
  double ratio_;
  std::vector<float> chunk_;
  std::vector<float> out_;
};

}  // namespace tolmira
