/*
 * Picks the settings file from the running executable's folder and the user's configuration
 * folder, and reads a transfer's settings from the file the caller names.
 */
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <filesystem>

#include "settings/MyIniFiles.h"

namespace tolmira {

namespace {

constexpr char kProgramName[] = "tolmira";

std::string ExecutableFolder() {
  // Qt knows the executable's folder only once an application object exists; before that, the
  // process's own link is read.
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath().toStdString();
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link falls back to the current folder, or to an empty string if that fails too,
  // without a filesystem exception.
  if (ec) return std::filesystem::current_path(ec).string();
  return executable.parent_path().string();
}

}  // namespace

std::string ProgramSettingsFileName() {
  const std::string configFolder =
      QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
  return ChooseSettingsFileName(ExecutableFolder() + "/" + kProgramName, configFolder);
}

TTransferSettings ReadTransferSettings(const std::string& fileName) {
  TTransferSettings settings;
  settings.Retries = ReadMidiRetries(fileName);
  settings.SilenceLimitSeconds = ReadMidiSilenceSeconds(fileName);
  settings.Memory = ReadSamplerMemory(fileName);
  return settings;
}

}  // namespace tolmira
