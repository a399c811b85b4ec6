// MPEG audio and Ogg bytes through the decoder the program reads them with.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "TempDir.h"
#include "streams/SystemDecoder.h"

namespace {

using namespace tolmira;

// The decoder is chosen by the bytes, an MPEG decoder also by the name: Ogg
// bytes go to the Ogg decoder, all others to the MPEG one.
const std::string& InputFile() {
  static testsupport::TempDir folder("fuzz-decoder", testsupport::TempDir::Storage::Memory);
  static const std::string path = (folder.Path() / "input.mp3").string();
  return path;
}

void CheckDecoding(const std::string& path, size_t size) {
  std::unique_ptr<TDecodedStream> stream = SystemDecoder()->Open(path);
  if (!stream) return;
  const int channels = stream->Channels();
  if (channels <= 0 || stream->BitsPerSample() != 16 || stream->SampleRate() <= 0) std::abort();
  const int frameSize = channels * 2;
  static uint8_t buffer[1 << 16];
  // A frame of a few bytes can stand for a thousand samples of silence.
  const int64_t enough = static_cast<int64_t>(size + 1) * 4 * 1152 * frameSize;
  int64_t total = 0;
  for (int count = 7; total <= enough; count = count * 3 % 60000 + 1) {
    const int got = stream->GetData(buffer, count);
    if (got < 0) break;
    if (got > count || got % frameSize != 0) std::abort();
    if (got == 0 && count >= frameSize) std::abort();
    total += got;
    if (stream->GetPosition() != total) std::abort();
  }
  if (total > enough) std::abort();
  if (stream->SetPosition(0) && stream->GetPosition() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  {
    std::ofstream file(InputFile(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) std::abort();
  }
  CheckDecoding(InputFile(), size);
  return 0;
}
