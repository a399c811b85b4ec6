#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "streams/Decoder.h"

namespace tolmira {

// A decoded stream whose decoding runs a few pieces ahead on a thread of its
// own, so that decoding and whatever the reader does with the samples take
// turns on two cores. The inner stream is used by that thread alone while it
// runs; a move of the position stops it first.
class TReadAheadStream final : public TDecodedStream {
 public:
  explicit TReadAheadStream(std::unique_ptr<TDecodedStream> inner);
  ~TReadAheadStream() override;
  TReadAheadStream(const TReadAheadStream&) = delete;
  TReadAheadStream& operator=(const TReadAheadStream&) = delete;

  int Channels() const override { return channels_; }
  int BitsPerSample() const override { return bits_; }
  int SampleRate() const override { return rate_; }
  int64_t Length() const override { return length_; }
  int64_t GetPosition() const override { return position_; }
  bool SetPosition(int64_t position) override;
  int GetData(void* buffer, int count) override;
  bool Damaged() const override;
  TSamplerInfo SamplerInfo() const override { return sampler_; }

 private:
  struct TPiece {
    std::vector<uint8_t> Bytes;
    size_t Taken = 0;
  };
  void Start();
  void Stop();
  void Decode();

  std::unique_ptr<TDecodedStream> inner_;
  const int channels_;
  const int bits_;
  const int rate_;
  const int64_t length_;
  const int frameSize_;
  const TSamplerInfo sampler_;
  int64_t position_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TPiece> pieces_;
  std::vector<std::vector<uint8_t>> spare_;  // buffers of pieces taken, for the next
  bool ended_ = false;
  bool damaged_ = false;  // the inner stream's, as the pieces decoded so far found
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace tolmira
