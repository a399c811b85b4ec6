#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "voice/SamplerMemory.h"

namespace tolmira::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A command's words after its name, split into options and operands.
struct TArguments {
  std::vector<std::string> Operands;
  // The options given, by name ("--in"), with their values in order; a flag
  // has none.
  std::map<std::string, std::vector<std::string>> Options;
  // The flag or option was given.
  bool Has(const std::string& option) const;
  // The option's value, the last one given, asked for as "--name".
  std::optional<std::string> Value(const std::string& option) const;
};

struct TCommand {
  const char* Name;
  const char* Synopsis;  // the operands and options after the name
  const char* Help;      // what it does, one paragraph
  int OperandCount;
  // Flags ("--replace") and options with a value ("--in=").
  std::vector<std::string> AllowedOptions;
  int (*Run)(const TArguments&);
  // OperandCount is the least: the command takes as many more as given.
  bool MoreOperands = false;
};

// The sampler memory a command is held to: --memory, else the settings'
// (2M unless changed); nothing when --memory is none of 1M, 2M, none.
std::optional<TSamplerMemory> SamplerMemoryOf(const TArguments& args);

// Texts separate their lines with carriage returns; a console wants line feeds.
std::string ConsoleLines(std::string text);

// One table per group of commands; main() offers them all in this order.
const std::vector<TCommand>& FileCommands();
const std::vector<TCommand>& InstrumentCommands();
const std::vector<TCommand>& DiskCommands();
const std::vector<TCommand>& PlayCommands();
const std::vector<TCommand>& MidiCommands();

}  // namespace tolmira::cli
