#pragma once

#include <string>

#include "convert/InstrumentFiles.h"

namespace tolmira {

// The voices of a voice, bank or full dump as WAV files in folder, and an
// SFZ file for each bank that plays them over the bank's key and velocity
// ranges (a voice dump, which has no bank, gets one from the voices' own
// keys). Files are named after the dump: NAME-01-VOICE.wav, NAME-bank1.sfz,
// or NAME.sfz. Nothing is written when one of the files exists and replace
// is false; a file that cannot be written stops the others, and the result
// names the files written before it. Raises ECoreError (File) when the dump cannot
// be read.
TInstrumentResult ConvertDumpToSfz(const std::string& dump, const std::string& folder,
                                   bool replace);

// Where the window puts a dump's instrument: a folder beside it, named
// after it ("Strings SFZ" for Strings.fzb).
std::string SfzFolderFor(const std::string& dump);

// What an SFZ file cannot keep of a voice, said once however many dumps.
extern const char* const kSfzKeepsLessWarning;

}  // namespace tolmira
