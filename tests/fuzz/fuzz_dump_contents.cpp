// Reads arbitrary bytes as a whole FZ dump and takes out every voice's sound
// and every bank's voices, as the instrument conversion does.

#include <cstddef>
#include <cstdint>

#include "voice/DumpContents.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tolmira::fz::TDumpReading reading = tolmira::fz::ReadDump(data, size);
  if (!reading.Contents) return 0;
  const tolmira::fz::TDumpContents& contents = *reading.Contents;
  Check(contents.Voices.size() <= 64);
  for (size_t v = 0; v < contents.Voices.size(); ++v) {
    const tolmira::fz::TVoiceSound sound = contents.Sound(v);
    Check(sound.Samples.size() <= contents.Samples.size());
    for (const tolmira::fz::TVoiceLoop& loop : sound.Loops)
      Check(loop.Start < loop.End && loop.End <= sound.Samples.size());
  }
  for (size_t b = 0; b < contents.Banks.size(); ++b)
    for (const tolmira::fz::TBankVoice& voice : contents.BankVoices(b))
      Check(voice.Voice < contents.Voices.size());
  return 0;
}
