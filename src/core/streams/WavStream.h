#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "streams/AudioStream.h"
#include "streams/Decoder.h"

namespace tolmira {

// A PCM WAV file, read or created; a file that is no PCM WAV file is read
// through the decoder instead, when there is one, as one item of 16-bit PCM.
class TWavStreamB : public TAudioStream {
 public:
  // Reads the file when format is null, else creates a PCM WAV file in that
  // format. Raises ECoreError (File) when the file cannot be opened or created.
  TWavStreamB(const std::string& fileName, const tWAVEFORMATEX* format, const TDecoder* decoder);
  // Reads the bytes of a file named name (its extension tells the decoder
  // what the bytes may not).
  TWavStreamB(std::shared_ptr<TByteSource> source, std::string_view name, const TDecoder* decoder);
  ~TWavStreamB() override;

  // Delivers at most the rest of the data chunk; a decoded file delivers
  // whatever the decoder still has.
  int Read(void* buffer, int count) override;
  // Appends samples and brings the header up to date, so the file is a
  // complete WAV file after every call.
  int Write(const void* buffer, int count) override;
  TSamplerInfo SamplerInfo() const override;
  // A data chunk that runs past the end of the file, or what the decoder met.
  bool Damaged() const override;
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
  void OpenForReading(std::shared_ptr<TByteSource> source, std::string_view name,
                      const TDecoder* decoder);
  bool OpenWavFile();
  bool OpenDecoded(std::string_view name, const TDecoder& decoder);
  void CreateWavFile(const std::string& fileName, const tWAVEFORMATEX& format);
  int ReadDecoded(void* buffer, int count);
  // The sizes in the header, and the chunk that follows the samples.
  bool WriteSizes();
  std::vector<uint8_t> SamplerChunk() const;
  void Describe();

  std::shared_ptr<TByteSource> source_;  // a file being read
  std::unique_ptr<TDecodedStream> decoded_;
  int64_t written_ = 0;  // data bytes in a created file
  TSamplerInfo sampler_;
  bool cutShort_ = false;
};

// "wav" always; the extensions of DecodedFormats only when there is a decoder.
void RegisterWavFormats(TFormatList& list, const TDecoder* decoder);

}  // namespace tolmira
