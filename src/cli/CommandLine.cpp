/*
 * Turns the words after a command's name into options and operands with Qt's parser, set up anew
 * on each call from the command's own option table. Each word passes through a keeper on its way
 * into Qt and again on its way out, which lets bytes that QString cannot hold come back unchanged.
 * A usage error ends the work first, then a request for help, then one for the version; only after
 * these are the arguments filled in. The number of operands is not checked here.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>
#include <cctype>
#include <map>

namespace tolmira::cli {

namespace {

// A word that does not survive the trip into QString and back stands in
// the parser for a mark that does, and is put back afterwards.
class TWordKeeper {
 public:
  QString Wrap(const std::string& word) {
    const QString text = QString::fromLocal8Bit(word.c_str());
    if (text.toLocal8Bit().toStdString() == word) return text;
    // The mark is a private use character followed by the number of words kept so far, so the
    // first ends in 0, the next in 1, and no two are alike.
    const QString mark = QString(QChar(0xE000)) + QString::number(kept_.size());
    kept_[mark] = word;
    return mark;
  }
  std::string Unwrap(const QString& text) const {
    const auto found = kept_.find(text);
    return found != kept_.end() ? found->second : text.toLocal8Bit().toStdString();
  }

 private:
  std::map<QString, std::string> kept_;
};

// "--in=" is an option with a value, "--replace" a flag; "--output=,-o" has
// a short name too.
struct TDeclared {
  std::string Name;
  bool TakesValue;
  std::string ShortName;
};

// Expects two leading dashes. "--output=,-o" is cut at the comma into "o" and "--output="; the
// last character says that it takes a value, and the 6 characters from position 2 give "output".
TDeclared Declared(std::string allowed) {
  std::string shortName;
  if (const size_t comma = allowed.find(",-"); comma != std::string::npos) {
    shortName = allowed.substr(comma + 2);
    allowed.resize(comma);
  }
  const bool takesValue = allowed.back() == '=';
  return {allowed.substr(2, allowed.size() - 2 - (takesValue ? 1 : 0)), takesValue, shortName};
}

std::string WithDashes(const QString& name) {
  return (name.size() == 1 ? "-" : "--") + name.toStdString();
}

// Qt's own text, in the form of this program's other messages.
std::string ParserError(const QCommandLineParser& parser) {
  const QStringList unknown = parser.unknownOptionNames();
  if (!unknown.isEmpty()) return "unknown option '" + WithDashes(unknown.front()) + "'";
  std::string text = parser.errorText().toStdString();
  if (!text.empty() && text.back() == '.') text.pop_back();
  // tolower is undefined for negative values, which a plain char can hold, hence the cast.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

TParsedCommand ParseCommand(const TCommand& command, const std::vector<std::string>& words) {
  QCommandLineParser parser;
  const QCommandLineOption help(QStringList{"h", "help"});
  const QCommandLineOption version(QStringList{"version"});
  parser.addOption(help);
  parser.addOption(version);
  std::vector<TDeclared> declared;
  for (const std::string& allowed : command.AllowedOptions) {
    declared.push_back(Declared(allowed));
    // This reference is good only until the next push_back, which may move the vector's elements.
    const TDeclared& option = declared.back();
    QStringList names{QString::fromStdString(option.Name)};
    if (!option.ShortName.empty()) names << QString::fromStdString(option.ShortName);
    parser.addOption(QCommandLineOption(names, QString(), option.TakesValue ? "value" : QString()));
  }
  TWordKeeper keeper;
  // Qt takes the first entry for the program's name and skips it; without the command's name
  // there, the first real word would be lost.
  QStringList list{QString::fromUtf8(command.Name)};
  for (const std::string& word : words) list << keeper.Wrap(word);

  TParsedCommand parsed;
  if (!parser.parse(list)) {
    parsed.What = TParsedCommand::TWhat::UsageError;
    parsed.Error = ParserError(parser);
    return parsed;
  }
  if (parser.isSet(help)) {
    parsed.What = TParsedCommand::TWhat::Help;
    return parsed;
  }
  if (parser.isSet(version)) {
    parsed.What = TParsedCommand::TWhat::Version;
    return parsed;
  }
  for (const TDeclared& option : declared) {
    const QString name = QString::fromStdString(option.Name);
    if (!parser.isSet(name)) continue;
    // The entry is made even for a flag, whose list stays empty. The key is the long name, also
    // when the short one was typed: "-o x" is stored under "--output".
    std::vector<std::string>& values = parsed.Args.Options["--" + option.Name];
    for (const QString& value : parser.values(name)) values.push_back(keeper.Unwrap(value));
  }
  for (const QString& operand : parser.positionalArguments())
    parsed.Args.Operands.push_back(keeper.Unwrap(operand));
  return parsed;
}

}  // namespace tolmira::cli
