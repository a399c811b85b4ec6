#pragma once

#include <string>

#include "convert/InstrumentFiles.h"
#include "voice/SamplerMemory.h"

namespace tolmira {

struct TSfzToDumpOptions {
  // .fzf makes a full dump of one bank, .fzb a bank dump.
  std::string Output;
  bool Replace = false;
  TSamplerMemory Memory = TSamplerMemory::sm2M;
  // Lower the voices' rate until the bank fits the memory.
  bool Fit = false;
};

// Whether the output's extension names a dump sfz2fz writes.
bool IsInstrumentDumpName(const std::string& path);

// The name the window gives a bank made of source, before its extension:
// the .sfz file's own, or the folder's name inside the folder.
std::string BankDumpBase(const std::string& source);

// An instrument, an .sfz file or a folder of sound files (one voice each, its
// root note from its smpl chunk, an AIFF's base note, or a note name in its file name), as one
// bank of voices at the FZ's rates. Raises ECoreError (File) when a file cannot be
// opened or written.
TInstrumentResult ConvertSfzToDump(const std::string& source, const TSfzToDumpOptions& options);

}  // namespace tolmira
