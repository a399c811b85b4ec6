// tolmira-cli: the program's commands without windows.
#include <QCoreApplication>
#include <clocale>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "CliCommand.h"
#include "app/MessageBoxes.h"

namespace tolmira::cli {

namespace {

bool g_replace = false;

// Message boxes become lines on stderr, which leaves stdout to the results;
// the replace question is answered by --replace.
int AnswerMessageBox(const TMessageBox& box) {
  switch (box.Kind) {
    case TMessageBoxKind::mbkInformation:
    case TMessageBoxKind::mbkError:
      std::cerr << ConsoleLines(box.Text) << '\n';
      return kIdOk;
    case TMessageBoxKind::mbkQuestion:
      std::cerr << ConsoleLines(box.Text) << (g_replace ? " Yes" : " No") << '\n';
      return g_replace ? kIdYes : kIdNo;
    case TMessageBoxKind::mbkMessage:
      std::cerr << box.Caption << ": " << ConsoleLines(box.Text) << '\n';
      return kIdOk;
  }
  return kIdOk;
}

std::vector<const TCommand*> AllCommands() {
  std::vector<const TCommand*> all;
  for (const auto* table : {&FileCommands(), &PlayCommands(), &MidiCommands()})
    for (const TCommand& command : *table) all.push_back(&command);
  return all;
}

const TCommand* FindCommand(const std::string& name) {
  for (const TCommand* command : AllCommands())
    if (name == command->Name) return command;
  return nullptr;
}

// A flag matches its word exactly; an option declared as "--name=" takes a
// value after the sign.
bool OptionAllowed(const TCommand& command, const std::string& word) {
  for (const std::string& known : command.AllowedOptions) {
    if (word == known) return true;
    if (known.back() == '=' && word.size() > known.size() && word.rfind(known, 0) == 0) return true;
  }
  return false;
}

void PrintUsage(std::ostream& out) {
  out << "Usage: tolmira-cli COMMAND [ARGUMENTS]\n\nCommands:\n";
  for (const TCommand* command : AllCommands())
    out << "  " << command->Name << ' ' << command->Synopsis << '\n';
  out << "\n'tolmira-cli COMMAND --help' tells more of each.\n";
}

void PrintCommandHelp(const TCommand& command) {
  std::cout << "Usage: tolmira-cli " << command.Name << ' ' << command.Synopsis << "\n\n"
            << command.Help << '\n';
}

int UsageError(const std::string& message, const TCommand* command) {
  std::cerr << "tolmira-cli: " << message << '\n';
  if (command)
    std::cerr << "Usage: tolmira-cli " << command->Name << ' ' << command->Synopsis << '\n';
  else
    PrintUsage(std::cerr);
  return kExitUsage;
}

int Run(int argc, char** argv) {
  if (argc < 2) return UsageError("no command given", nullptr);
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(std::cout);
    return kExitOk;
  }
  const TCommand* command = FindCommand(name);
  if (!command) return UsageError("unknown command '" + name + "'", nullptr);

  TArguments args;
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      PrintCommandHelp(*command);
      return kExitOk;
    }
    if (word.rfind("--", 0) == 0) {
      if (!OptionAllowed(*command, word))
        return UsageError("unknown option '" + word + "'", command);
      args.Options.push_back(word);
    } else {
      args.Operands.push_back(word);
    }
  }
  if (static_cast<int>(args.Operands.size()) != command->OperandCount)
    return UsageError("wrong number of arguments", command);

  g_replace = args.Has("--replace");
  ScopedMessageBoxHandler handler(AnswerMessageBox);
  try {
    return command->Run(args);
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return kExitFailure;
  }
}

}  // namespace

std::string ConsoleLines(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

bool TArguments::Has(const std::string& option) const {
  for (const auto& given : Options)
    if (given == option) return true;
  return false;
}

std::optional<std::string> TArguments::Value(const std::string& option) const {
  const std::string prefix = option + "=";
  std::optional<std::string> value;
  for (const auto& given : Options)
    if (given.rfind(prefix, 0) == 0) value = given.substr(prefix.size());
  return value;
}

}  // namespace tolmira::cli

int main(int argc, char** argv) {
  // The devices deliver their notices through the event loop.
  QCoreApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  return tolmira::cli::Run(argc, argv);
}
