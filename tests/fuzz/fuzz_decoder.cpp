// Bytes of every format the program decodes, read from memory as the WAV
// stream reads a file: the program's own RIFF reader, the choice of the
// decoder by content and name, and each library behind it. The first byte
// chooses the file's name among the registry's extensions; the rest is the
// file.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "streams/Formats.h"
#include "streams/SystemDecoder.h"
#include "streams/WavStream.h"

namespace {

using namespace tolmira;

// "input" with each extension the WAV stream is registered for, and none.
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> found{"input"};
    const TAudioStreamClass* wavClass = &TWavStreamB::Class(SystemDecoder());
    for (const TFormatList::Entry& entry : FormatList().Entries())
      if (entry.Descriptor.StreamClass == wavClass) found.push_back("input." + entry.Extension);
    return found;
  }();
  return names;
}

// A stream of a few frames can stand for a great many samples (a frame of
// MPEG audio for 1152 of silence, an Opus packet for 2880): decoding stops
// well before it could run without end.
int64_t EnoughBytes(size_t size, int frameSize) {
  return static_cast<int64_t>(size + 1) * 8 * 2880 * frameSize;
}

void CheckReading(TWavStreamB& stream, size_t size) {
  const tWAVEFORMATEX& format = *stream.Format();
  const int frameSize = format.nBlockAlign;
  if (format.nChannels == 0 || format.nSamplesPerSec == 0 || frameSize <= 0) std::abort();
  static uint8_t buffer[1 << 16];
  const int64_t enough = EnoughBytes(size, frameSize);
  int64_t total = 0;
  for (int count = 7; total <= enough; count = count * 3 % 60000 + 1) {
    const int got = stream.Read(buffer, count);
    if (got <= 0) break;
    if (got > count) std::abort();
    if (stream.IsDecoded() && got % frameSize != 0) std::abort();
    total += got;
    if (stream.Position() != total) std::abort();
  }
  if (total > enough) std::abort();
  // Damage is told whatever was read, and the start can be read again.
  (void)stream.Damaged();
  (void)stream.SamplerInfo();
  stream.Seek(0);
  if (stream.Position() != 0) std::abort();
  (void)stream.Read(buffer, 4096);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const std::string& name = Names()[data[0] % Names().size()];
  auto source = std::make_shared<TMemoryByteSource>(data + 1, size - 1);
  TWavStreamB stream(source, name, SystemDecoder());
  if (stream.IsValid()) CheckReading(stream, size);
  return 0;
}
