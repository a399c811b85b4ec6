// tolmira-cli: the program's commands without windows.
#include <QCoreApplication>
#include <clocale>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "CommandLine.h"
#include "MessageBoxes.h"
#include "SettingsFile.h"
#include "settings/MyIniFiles.h"

namespace tolmira::cli {

namespace {

// Message boxes become lines on stderr, which leaves stdout to the results.
// The commands ask nothing through them (a conversion's replace question is
// answered by --replace where it is asked); a question takes its default.
TBoxAnswer AnswerMessageBox(const TMessageBox& box) {
  switch (box.Kind) {
    case TMessageBoxKind::mbkInformation:
    case TMessageBoxKind::mbkError:
      std::cerr << ConsoleLines(box.Text) << '\n';
      return TBoxAnswer::Ok;
    case TMessageBoxKind::mbkQuestion:
      std::cerr << ConsoleLines(box.Text) << (box.DefaultYes ? " Yes" : " No") << '\n';
      return box.DefaultAnswer();
    case TMessageBoxKind::mbkMessage:
      std::cerr << box.Caption << ": " << ConsoleLines(box.Text) << '\n';
      return TBoxAnswer::Ok;
  }
  // Reached only when Kind holds a value outside the four enumerators; the return keeps that path
  // defined.
  return TBoxAnswer::Ok;
}

// One flat list in the order of the tables, which is both the order of the usage text and the
// order of the search in FindCommand. The pointers refer to the tables' own elements, so they hold
// only while those tables live and are not resized.
std::vector<const TCommand*> AllCommands() {
  std::vector<const TCommand*> all;
  for (const auto* table :
       {&FileCommands(), &InstrumentCommands(), &DiskCommands(), &PlayCommands(), &MidiCommands()})
    for (const TCommand& command : *table) all.push_back(&command);
  return all;
}

// The name must match exactly, case included, and the first match wins if two tables share a name.
// Null means no such command, which Run turns into a usage error.
const TCommand* FindCommand(const std::string& name) {
  for (const TCommand* command : AllCommands())
    if (name == command->Name) return command;
  return nullptr;
}

// The stream is a parameter because usage that was asked for goes to stdout, while usage that
// follows an error goes to stderr.
void PrintUsage(std::ostream& out) {
  out << "Usage: tolmira-cli COMMAND [ARGUMENTS]\n\nCommands:\n";
  for (const TCommand* command : AllCommands())
    out << "  " << command->Name << ' ' << command->Synopsis << '\n';
  out << "\n'tolmira-cli COMMAND --help' tells more of each; 'man tolmira-cli' tells all.\n";
}

void PrintCommandHelp(const TCommand& command) {
  std::cout << "Usage: tolmira-cli " << command.Name << ' ' << command.Synopsis << "\n\n"
            << command.Help << '\n';
}

// With a command only its own synopsis follows the message; with null the whole command list does.
// The exit status is returned so that Run can report and leave in one statement.
int UsageError(const std::string& message, const TCommand* command) {
  std::cerr << "tolmira-cli: " << message << '\n';
  if (command)
    std::cerr << "Usage: tolmira-cli " << command->Name << ' ' << command->Synopsis << '\n';
  else
    PrintUsage(std::cerr);
  return kExitUsage;
}

void PrintVersion() { std::cout << "tolmira-cli " << TOLMIRA_VERSION << '\n'; }

// Empty when the operands fit the command; else what is wrong, naming the
// first operand too many.
std::string OperandsError(const TCommand& command, const std::vector<std::string>& operands) {
  // OperandCount is the exact number unless MoreOperands is set, when it is only the minimum. With
  // a count of 2 and three operands, operands[2] is the first one too many and is the one named.
  const auto least = static_cast<size_t>(command.OperandCount);
  if (operands.size() < least) return "wrong number of arguments";
  if (!command.MoreOperands && operands.size() > least)
    return "extra operand '" + operands[least] + "'";
  return {};
}

// Settles the program-wide options first, then finds the command, parses its arguments and checks
// the operands. The command itself runs only once all of these have passed, so a usage error
// leaves it unstarted.
int Run(int argc, char** argv) {
  if (argc < 2) return UsageError("no command given", nullptr);
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintUsage(std::cout);
    return kExitOk;
  }
  if (name == "--version") {
    PrintVersion();
    return kExitOk;
  }
  const TCommand* command = FindCommand(name);
  if (!command) return UsageError("unknown command '" + name + "'", nullptr);

  // Skips the program name and the command name; with argc 2 the range is empty and the command
  // gets no arguments.
  TParsedCommand parsed = ParseCommand(*command, std::vector<std::string>(argv + 2, argv + argc));
  switch (parsed.What) {
    case TParsedCommand::TWhat::UsageError:
      return UsageError(parsed.Error, command);
    case TParsedCommand::TWhat::Help:
      PrintCommandHelp(*command);
      return kExitOk;
    case TParsedCommand::TWhat::Version:
      PrintVersion();
      return kExitOk;
    case TParsedCommand::TWhat::Run:
      break;
  }
  const TArguments& args = parsed.Args;
  // Checked only after help and version have returned, so asking a command for its help works
  // without the operands it otherwise requires.
  const std::string operandsError = OperandsError(*command, args.Operands);
  if (!operandsError.empty()) return UsageError(operandsError, command);

  // Stays installed until Run returns, so it covers the whole command; its destructor then puts
  // the previous handler back.
  ScopedMessageBoxHandler handler(AnswerMessageBox);
  try {
    return command->Run(args);
  } catch (const std::exception& error) {
    // An exception that leaves the command becomes one line and a failure status, which differs in
    // kind from the usage status returned above.
    std::cerr << error.what() << '\n';
    return kExitFailure;
  }
}

}  // namespace

// The --memory option decides alone when it has a value: the settings file is not read then, and
// whatever the parser makes of the text is the result.
std::optional<TSamplerMemory> SamplerMemoryOf(const TArguments& args) {
  const std::optional<std::string> text = args.Value("--memory");
  if (!text) return ReadSamplerMemory(ProgramSettingsFileName());
  return ParseSamplerMemory(*text);
}

// Works on its own copy, so the caller's text keeps its carriage returns. Each one is replaced
// singly: "a\rb" becomes two lines, while "\r\n" would become two line feeds.
std::string ConsoleLines(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

bool TArguments::Has(const std::string& option) const { return Options.count(option) != 0; }

// When an option is repeated, the last value wins: values "1" and "2" give "2". An option stored
// without values gives nothing here although Has reports it as present.
std::optional<std::string> TArguments::Value(const std::string& option) const {
  const auto found = Options.find(option);
  if (found == Options.end() || found->second.empty()) return std::nullopt;
  return found->second.back();
}

}  // namespace tolmira::cli

int main(int argc, char** argv) {
  // The devices deliver their notices through the event loop.
  QCoreApplication app(argc, argv);
  std::setlocale(LC_ALL, "");
  return tolmira::cli::Run(argc, argv);
}
