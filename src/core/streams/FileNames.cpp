/*
 * Takes paths apart and puts them together as text alone, without touching the disk.
 * ExtensionDot() decides where an extension starts, and the functions that read, replace or cut
 * one rest on it, as do the two rename helpers.
 */
#include "streams/FileNames.h"

namespace tolmira {

namespace {

// Index of the extension's dot, or npos when the last component has none.
size_t ExtensionDot(std::string_view path) {
  // Whichever of the two comes last decides: "a.b/c" ends in a slash component without a dot and
  // has no extension. A leading dot counts, so ".name" is all extension and its stem is empty.
  size_t last = path.find_last_of("./");
  if (last == std::string_view::npos || path[last] != '.') return std::string_view::npos;
  return last;
}

}  // namespace

std::string ExtractFileExt(std::string_view path) {
  size_t dot = ExtensionDot(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  size_t dot = ExtensionDot(path);
  std::string result(path.substr(0, dot == std::string_view::npos ? path.size() : dot));
  result += ext;
  return result;
}

std::string ExtensionOf(std::string_view path) {
  std::string extension = ExtractFileExt(path);
  if (!extension.empty()) extension.erase(0, 1);
  return extension;
}

std::string ExtractFileDir(std::string_view path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  // For "/x" the text before the slash is empty, so the root is named outright.
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

std::string ExtractFileName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileStem(std::string_view path) {
  return ChangeFileExt(ExtractFileName(path), "");
}

std::string RenameOffer(std::string_view fileName, std::string_view storedName,
                        bool (*isKnown)(std::string_view extension)) {
  if (storedName.empty()) return std::string(fileName);
  std::string stem(storedName);
  // Cuts one extension a turn and stops at an unknown one, so "v1.2" stays whole unless isKnown
  // takes "2". The size test keeps a name such as ".fzv" from being cut to nothing.
  while (!ExtensionOf(stem).empty() && isKnown(ExtensionOf(stem)) &&
         stem.size() > ExtractFileExt(stem).size())
    stem.resize(stem.size() - ExtractFileExt(stem).size());
  return stem + ExtractFileExt(fileName);
}

std::string RenamedName(std::string_view typed, std::string_view fileName) {
  // A final dot counts as an extension here, so "name." is kept as typed.
  if (!ExtractFileExt(typed).empty()) return std::string(typed);
  return std::string(typed) + ExtractFileExt(fileName);
}

}  // namespace tolmira
