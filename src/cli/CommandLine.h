#pragma once

#include <string>
#include <vector>

#include "CliCommand.h"

namespace tolmira::cli {

// What the words after a command's name ask for.
struct TParsedCommand {
  enum class TWhat { Run, Help, Version, UsageError };
  TWhat What = TWhat::Run;
  TArguments Args;
  // For a usage error: what is wrong, naming the option.
  std::string Error;
};

// Reads the words as the command line conventions have them: "--opt value"
// and "--opt=value", flags, -h and --help, --version, and "--" before
// operands that begin with a dash. Words reach the command byte for byte,
// also those that are no text in the locale's encoding.
TParsedCommand ParseCommand(const TCommand& command, const std::vector<std::string>& words);

}  // namespace tolmira::cli
