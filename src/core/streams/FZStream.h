#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "streams/AudioStream.h"
#include "streams/FZFormat.h"
#include "streams/VoiceParameters.h"

namespace tolmira {

// A Casio FZ dump file: reads full, bank and voice dumps (each voice is one
// item of 16-bit mono PCM) and writes voice dumps.
class TFZStream : public TAudioStream {
 public:
  // Reads the file when format is null, else creates a voice dump file for
  // that format. Raises ECoreError (File) when the file cannot be opened or created.
  TFZStream(const std::string& fileName, const tWAVEFORMATEX* format);

  static const TAudioStreamClass& Class();

  int ItemCount() const override { return itemCount_; }
  int ItemIndex() const override { return itemIndex_; }
  void SelectItem(int index) override;
  // Delivers at most the rest of the current item, counted since it was selected.
  int Read(void* buffer, int count) override;
  // Appends samples and brings the file's voice block and header up to date.
  int Write(const void* buffer, int count) override;
  TSamplerInfo SamplerInfo() const override { return info_; }
  // The loop, root note and name of the voice being written; its name is
  // its file's until one is given.
  void SetSamplerInfo(const TSamplerInfo& info) override;
  void AdjustFormat(int& channels, int& samplesPerSec, int& bitsPerSample,
                    int& fourth) const override;

 private:
  struct TItem {
    tWAVEFORMATEX Format;
    int64_t DataOffset = 0;
    int64_t DataSize = 0;
    TSamplerInfo Info;
  };

  void OpenForReading();
  TItem ReadItem(int64_t blockOffset, int64_t sampleAreaStart, int64_t fileSize);
  void BuildDescription(const fz::TFZHeader& header);
  void CreateVoiceFile(const std::string& fileName, const tWAVEFORMATEX& format);
  bool WriteAt(int64_t offset, const uint8_t* bytes, size_t size);
  // Puts the sample count into the voice block and header and writes both.
  bool UpdateVoiceFile(int64_t samplesWritten);

  int itemCount_ = 0;
  int64_t readCount_ = 0;
  int itemIndex_ = 0;
  std::array<TItem, fz::kMaxVoices> items_{};
  // The writer's copies of what it keeps on disk at offsets 0 and 1000.
  fz::TVoiceParameters voice_;
  fz::TFZHeader header_{};
  // The current item's, or what the voice being written keeps.
  TSamplerInfo info_;
};

// Registers "fzv" (creatable), "fzb" and "fzf" with TFZStream.
void RegisterFZFormats(TFormatList& list);

// The FZ's three rates, and the one a sound of samplesPerSec becomes: 36000
// from 27001 Hz up, 18000 from 13501 to 27000 Hz, 9000 below.
constexpr uint32_t kVoiceRates[] = {36000, 18000, 9000};
uint32_t VoiceRateFor(uint32_t samplesPerSec);

}  // namespace tolmira
