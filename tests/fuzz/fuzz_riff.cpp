// The RIFF/WAVE walker on raw bytes, and the WAV stream reading the same
// bytes from a memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "streams/RiffReader.h"
#include "streams/WavStream.h"

namespace {

using namespace tolmira;

// Smallest offset of sample data: RIFF header, form type, two chunk headers.
constexpr int64_t kMinDataOffset = 12 + 8 + 8;

// Hands reads on to the memory source but aborts on any request outside the data, so the walker
// has to check its bounds before it reads.
class TBoundedSource : public TByteSource {
 public:
  TBoundedSource(const uint8_t* data, size_t size) : memory_(data, size) {}
  int64_t Size() const override { return memory_.Size(); }
  int ReadAt(int64_t offset, void* buffer, int count) override {
    // Written as a subtraction so that offset + count cannot overflow. With 100 bytes and offset
    // 90, a count of 10 passes and 11 aborts.
    if (offset < 0 || count < 0 || count > Size() - offset) std::abort();
    return memory_.ReadAt(offset, buffer, count);
  }

 private:
  TMemoryByteSource memory_;
};

void CheckWalk(const uint8_t* data, size_t size) {
  TBoundedSource source(data, size);
  const TRiffWaveInfo info = ExamineRiffWave(source);
  if (!info.Ok) return;
  const auto end = static_cast<int64_t>(size);
  if (info.DataOffset < kMinDataOffset || info.DataOffset > end) std::abort();
  if (info.DataSize < 0 || info.DataSize > end - info.DataOffset) std::abort();
}

const std::string& MemoryFile() {
  static const std::string path = [] {
    // The descriptor is never closed, because the path made from it is good only while it stays
    // open.
    const int fd = memfd_create("fuzz_riff", 0);
    if (fd < 0) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return path;
}

void CheckStream(const uint8_t* data, size_t size) {
  {
    TFileStream file(MemoryFile(), TFileMode::Create);
    if (file.Write(data, static_cast<int>(size)) != static_cast<int>(size)) std::abort();
  }
  TWavStreamB stream(MemoryFile(), nullptr, nullptr);
  if (!stream.IsValid()) return;
  uint8_t buffer[4096];
  stream.Seek(static_cast<int64_t>(size) / 3);
  // Counting starts at the place the seek really reached, so the total is a position in the data
  // and can be held against DataSize().
  int64_t total = stream.Position();
  for (int n; (n = stream.Read(buffer, sizeof buffer)) > 0;) total += n;
  if (total > stream.DataSize() || stream.Position() > stream.DataSize()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The limit of 1 MiB also keeps the casts of size to int in range.
  if (size > (1u << 20)) return 0;
  CheckWalk(data, size);
  CheckStream(data, size);
  return 0;
}
