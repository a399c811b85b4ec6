// Opens arbitrary bytes as an FZ dump file and walks every item.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "TempDir.h"
#include "streams/FZStream.h"

namespace {

// Both statics are built on the first call and live until the process ends, so every input
// overwrites the same file in one memory-backed folder.
const std::string& InputPath() {
  static const testsupport::TempDir folder("fuzz-fz", testsupport::TempDir::Storage::Memory);
  static const std::string path = (folder.Path() / "input.fzb").string();
  return path;
}

void WriteInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(InputPath().c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void ReadToEnd(tolmira::TAudioStream& s) {
  uint8_t buffer[777];
  const int64_t limit = s.DataSize() > 0 ? s.DataSize() : 0;
  int64_t total = 0;
  for (int piece = 1;; piece = piece % 700 + 97) {
    const int n = s.Read(buffer, piece);
    Check(n >= 0 && n <= piece);
    if (n == 0) break;
    total += n;
    // The sum is checked after each read, so a stream that goes on giving data past its own
    // DataSize() traps here rather than looping for ever.
    Check(total <= limit);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteInput(data, size);
  tolmira::TFZStream s(InputPath(), nullptr);
  if (!s.IsValid()) {
    Check(s.ItemCount() == 0 && s.Description().empty());
    return 0;
  }
  Check(s.ItemCount() >= 0 && s.ItemCount() <= 64 && !s.Description().empty());
  // The indexes -1 and ItemCount() lie outside the range on purpose: selecting them must leave a
  // stream that can still be read and sought. With no items the loop still runs, for -1 and 0.
  for (int i = -1; i <= s.ItemCount(); ++i) {
    s.SelectItem(i);
    const tolmira::tWAVEFORMATEX* format = s.Format();
    if (s.ItemCount() > 0) Check(format->nChannels == 1 && format->wBitsPerSample == 16);
    Check(s.DataSize() <= static_cast<int64_t>(size));
    ReadToEnd(s);
    s.Seek(s.DataSize() / 3);
    Check(s.Position() >= 0 && s.Position() <= std::max<int64_t>(s.DataSize(), 0));
    ReadToEnd(s);
    // A seek before the start, left for the next SelectItem() to follow.
    s.Seek(-1);
  }
  return 0;
}
