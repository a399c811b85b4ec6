#pragma once

#include <string>
#include <vector>

namespace tolmira::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// A command's words after its name, split into options and operands.
struct TArguments {
  std::vector<std::string> Operands;
  std::vector<std::string> Options;  // "--name" or "--name=value"
  bool Has(const std::string& option) const;
};

struct TCommand {
  const char* Name;
  const char* Synopsis;  // the operands and options after the name
  const char* Help;      // what it does, one paragraph
  int OperandCount;
  std::vector<std::string> AllowedOptions;
  int (*Run)(const TArguments&);
};

// One table per group of commands; main() offers them all in this order.
const std::vector<TCommand>& FileCommands();
const std::vector<TCommand>& PlayCommands();
const std::vector<TCommand>& MidiCommands();

}  // namespace tolmira::cli
