#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "streams/AudioStream.h"

namespace tolmira {

// Any registered audio file behind one interface: picks the stream class by
// extension (or by trying every class in registry order) and forwards to it.
// A closed source answers every query with a neutral value.
class TAudio {
 public:
  TAudio();
  explicit TAudio(const TFormatList& registry);
  virtual ~TAudio();
  TAudio(const TAudio&) = delete;
  TAudio& operator=(const TAudio&) = delete;

  bool IsSupported(std::string_view extension) const;
  // Reads when format is null, else creates the file; ask IsValid or
  // IsWritable afterwards. Raises ECoreError (File) when the file cannot be opened.
  void Open(const std::string& fileName, const tWAVEFORMATEX* format);
  void Close();
  bool IsClosed() const { return !stream_; }

  bool IsValid() const;
  bool IsWritable() const;
  const tWAVEFORMATEX* Format() const;
  std::string Description() const;
  // The current item's length in frames; 0 when not known (a decoder that
  // cannot tell before the end).
  int64_t FrameCount() const;
  int ItemCount() const;
  int ItemIndex() const;
  void SelectItem(int index);
  TSamplerInfo SamplerInfo() const;
  void SetSamplerInfo(const TSamplerInfo& info);
  // What was read so far met damage in the file (see TAudioStream::Damaged).
  bool IsDamaged() const;

  // Raw PCM bytes; TAudio32 exchanges float frames instead.
  virtual int Read(void* buffer, int count);
  virtual int Write(const void* buffer, int count);
  virtual void AdjustFormat(int& channels, int& samplesPerSec, int& bitsPerSample);

 protected:
  TAudioStream* Stream() const { return stream_.get(); }

 private:
  std::unique_ptr<TAudioStream> Probe(const TAudioStreamClass& streamClass,
                                      const std::string& fileName) const;

  const TFormatList& registry_;
  std::unique_ptr<TAudioStream> stream_;
};

// The audio source with samples as 32-bit floats in -1..1. Counts are frames;
// a stereo frame is two floats (left, right), any other frame one float.
class TAudio32 : public TAudio {
 public:
  using TAudio::TAudio;

  int Read(void* buffer, int frames) override;
  int Write(const void* buffer, int frames) override;

 private:
  std::vector<uint8_t> scratch_;
};

}  // namespace tolmira
