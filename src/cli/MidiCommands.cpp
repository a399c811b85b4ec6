#include "CliCommand.h"

namespace tolmira::cli {

const std::vector<TCommand>& MidiCommands() {
  static const std::vector<TCommand> commands;
  return commands;
}

}  // namespace tolmira::cli
