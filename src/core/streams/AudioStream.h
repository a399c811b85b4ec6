#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "streams/FileStream.h"
#include "streams/SamplerInfo.h"
#include "streams/WaveFormat.h"

namespace tolmira {

// An audio file, opened for reading (no format given) or created for writing
// PCM data in a given format, presented as one or more items of PCM bytes.
class TAudioStream {
 public:
  virtual ~TAudioStream();
  TAudioStream(const TAudioStream&) = delete;
  TAudioStream& operator=(const TAudioStream&) = delete;

  virtual int ItemCount() const { return 1; }
  virtual int ItemIndex() const { return 0; }
  virtual void SelectItem(int /*index*/) {}
  virtual int64_t DataSize() const { return dataSize_; }
  virtual int64_t Position() const { return position_; }
  // Clamps to the item's data and lands on the start of a frame.
  virtual void Seek(int64_t position);
  // The current item's format; valid until the stream is destroyed.
  virtual const tWAVEFORMATEX* Format() const { return &format_; }
  virtual bool IsValid() const { return valid_; }
  virtual bool IsWritable() const { return writable_; }
  // Reads at the position; returns the bytes delivered.
  virtual int Read(void* buffer, int count);
  // Returns the bytes written; a reading stream writes nothing.
  virtual int Write(const void* buffer, int count);
  // Moves a proposed format to the nearest one the file type can hold.
  virtual void AdjustFormat(int& channels, int& samplesPerSec, int& bitsPerSample,
                            int& fourth) const;
  // The current item's loop, root note and name, where the file keeps them.
  virtual TSamplerInfo SamplerInfo() const { return {}; }
  // Given to a file being written that can keep them; others ignore it.
  virtual void SetSamplerInfo(const TSamplerInfo& /*info*/) {}
  // The file being read is damaged: it ends before the samples it declares,
  // or holds bytes that do not decode. Told once reading has met it.
  virtual bool Damaged() const { return false; }

  const std::string& Description() const { return description_; }

 protected:
  TAudioStream() = default;

  tWAVEFORMATEX format_{};
  int64_t position_ = 0;
  int64_t dataOffset_ = 0;
  int64_t dataSize_ = 0;
  bool reading_ = false;
  bool valid_ = false;
  bool writable_ = false;
  std::unique_ptr<TFileStream> file_;
  std::string description_;
};

// A class reference: constructing through it runs the actual stream class's
// constructor, for reading (format null) or for writing.
class TAudioStreamClass {
 public:
  virtual ~TAudioStreamClass() = default;
  virtual std::string_view Name() const = 0;
  // May raise ECoreError (File) when the file cannot be opened or created at all.
  virtual std::unique_ptr<TAudioStream> Create(const std::string& fileName,
                                               const tWAVEFORMATEX* format) const = 0;
};

struct TFileDescriptor {
  std::string Description;
  const TAudioStreamClass* StreamClass = nullptr;
  uint8_t Flag = 0;  // 1 for the formats that can be created
};

// Maps file name extensions (without the dot, any letter case) to stream
// classes; kept in ascending order of extension.
class TFormatList {
 public:
  struct Entry {
    std::string Extension;  // lower case
    TFileDescriptor Descriptor;
  };

  void RegisterFormat(std::string_view extension, std::string description,
                      const TAudioStreamClass& streamClass, uint8_t flag);
  const TAudioStreamClass* FindFormat(std::string_view extension) const;
  // The first entry's description; empty when the extension is not registered.
  std::string DescriptionOf(std::string_view extension) const;
  bool IsRegistered(std::string_view extension) const;
  const TAudioStreamClass* FormatAt(int index) const;
  int FormatCount() const { return static_cast<int>(entries_.size()); }
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// Lower-cases the letters A to Z only.
std::string LowerAscii(std::string_view text);

}  // namespace tolmira
