#pragma once

#include <string>

namespace tolmira {

// The program's settings file, shared by the window and the command line:
// tolmira.ini in the folder of the running executable when that folder can
// be written (so build/tolmira and build/tolmira-cli share build/tolmira.ini),
// otherwise tolmira.ini in the user's configuration folder.
std::string ProgramSettingsFileName();

}  // namespace tolmira
