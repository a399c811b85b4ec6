#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "streams/FileStream.h"

// Names of received dump files: a new temporary file per receive, the final
// name from the folder, that file's stem and the extension of the kind, and
// the name that keeps what came of a receive that did not end well.
namespace tolmira::fz {

constexpr const char* kTempPrefix = "FZ_";
constexpr const char* kTempExtension = ".tmp";
constexpr const char* kPartialInfix = ".partial";

// ".fzf", ".fzv", ".fzb" or ".fze" for kinds 0 to 3; empty for any other kind.
std::string ExtensionForKind(uint8_t kind);

// "FZ_0A1B2C3D.partial.fzv" beside "FZ_0A1B2C3D.tmp": the list shows it by
// the extension of its kind, and the name says it is not a whole dump.
std::string PartialFileName(const std::string& tempPath, uint8_t kind);

struct TCreatedFile {
  std::string Path;
  std::unique_ptr<TFileStream> File;
};

// Creates "FZ_" + a hexadecimal number + ".tmp" exclusively in folder (which
// ends with a separator). The stem is one that no entry of the folder has
// with any extension a receive can give, so the final rename normally finds
// its name free. Nothing when no such file can be created, with the
// system's reason in error when it is given.
std::optional<TCreatedFile> CreateUniqueDumpFile(const std::string& folder, int* error = nullptr);
// The same, trying the numbers from this one on.
std::optional<TCreatedFile> CreateUniqueDumpFile(const std::string& folder, uint32_t firstNumber,
                                                 int* error = nullptr);

// "Cannot create a file in "DIR". Permission denied": why a receive into
// folder (ending with a separator) could not keep its dump.
std::string FolderRefusalText(const std::string& folder, int error);
// Why folder cannot take the file of a receive; empty when it can. Tried
// for real: a temporary file is made there and removed again.
std::string FolderRefusal(const std::string& folder);

}  // namespace tolmira::fz
