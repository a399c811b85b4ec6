#pragma once

#include <memory>
#include <string>
#include <vector>

#include "streams/AudioStream.h"
#include "streams/Decoder.h"

namespace tolmira {

// A PCM WAV file, read or created; a file that is no PCM WAV file is read
// through the decoder instead, when there is one, as one item of 16-bit PCM.
class TWavStreamB : public TAudioStream {
 public:
  // Reads the file when format is null, else creates a PCM WAV file in that
  // format. Raises EFileError when the file cannot be opened or created.
  TWavStreamB(const std::string& fileName, const tWAVEFORMATEX* format, const TDecoder* decoder);
  ~TWavStreamB() override;

  // Delivers at most the rest of the data chunk; a decoded file delivers
  // whatever the decoder still has.
  int Read(void* buffer, int count) override;
  // Appends samples and brings the header up to date, so the file is a
  // complete WAV file after every call.
  int Write(const void* buffer, int count) override;
  TSamplerInfo SamplerInfo() const override { return sampler_; }
  // A created file keeps the root note and loop in a "smpl" chunk after its
  // samples, so the 44-byte header stays where every reader expects it.
  void SetSamplerInfo(const TSamplerInfo& info) override;
  void AdjustFormat(int& channels, int& samplesPerSec, int& bitsPerSample,
                    int& fourth) const override;

  bool IsDecoded() const { return decoded_ != nullptr; }

  // The class reference whose streams read compressed files through decoder
  // (none when null); one lasting object per decoder.
  static const TAudioStreamClass& Class(const TDecoder* decoder);

 private:
  void OpenForReading(const std::string& fileName, const TDecoder* decoder);
  bool OpenWavFile(const std::string& fileName);
  bool OpenDecoded(const std::string& fileName, const TDecoder& decoder);
  void CreateWavFile(const std::string& fileName, const tWAVEFORMATEX& format);
  int ReadDecoded(void* buffer, int count);
  // The sizes in the header, and the chunk that follows the samples.
  bool WriteSizes();
  std::vector<uint8_t> SamplerChunk() const;
  void Describe();

  std::unique_ptr<TDecodedStream> decoded_;
  int64_t written_ = 0;  // data bytes in a created file
  TSamplerInfo sampler_;
};

// "wav" always; "mp1", "mp2", "mp3" and "ogg" only when there is a decoder.
void RegisterWavFormats(TFormatList& list, const TDecoder* decoder);

}  // namespace tolmira
