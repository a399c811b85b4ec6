#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "streams/FileStream.h"

// Names of received dump files: a new temporary file per receive, and the
// final name from the folder, that file's stem and the extension of the kind.
namespace tolmira::fz {

constexpr const char* kTempPrefix = "FZ_";
constexpr const char* kTempExtension = ".tmp";

// ".fzf", ".fzv", ".fzb" or ".fze" for kinds 0 to 3; empty for any other kind.
std::string ExtensionForKind(uint8_t kind);

struct TCreatedFile {
  std::string Path;
  std::unique_ptr<TFileStream> File;
};

// Creates "FZ_" + a hexadecimal number + ".tmp" exclusively in folder (which
// ends with a separator). The stem is one that no entry of the folder has
// with any extension a receive can give, so the final rename normally finds
// its name free. Nothing when no such file can be created.
std::optional<TCreatedFile> CreateUniqueDumpFile(const std::string& folder);
// The same, trying the numbers from this one on.
std::optional<TCreatedFile> CreateUniqueDumpFile(const std::string& folder, uint32_t firstNumber);

}  // namespace tolmira::fz
