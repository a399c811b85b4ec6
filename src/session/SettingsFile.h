#pragma once

#include <string>

#include "fz/Transfer.h"

namespace tolmira {

// The program's settings file, shared by the window and the command line:
// tolmira.ini in the folder of the running executable when that folder can
// be written (so build/tolmira and build/tolmira-cli share build/tolmira.ini),
// otherwise tolmira.ini in the user's configuration folder.
std::string ProgramSettingsFileName();

// What a transfer takes from a settings file: how often a block goes again
// ([MIDI] RETRIES), the silence that ends it ([MIDI] SILENCE) and the
// sampler's memory ([Convert] MEMORY). The direction, the path and the ports
// are the caller's.
TTransferSettings ReadTransferSettings(const std::string& fileName);

}  // namespace tolmira
