#pragma once

#include <string>
#include <string_view>

namespace tolmira {

// The extension of a path with its dot: the text from the last "." of the
// last path component, empty when that component has none.
std::string ExtractFileExt(std::string_view path);
// The path with its extension replaced by ext (which carries its own dot);
// a name without an extension gets ext appended.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// The extension without its dot, by the same rule.
std::string ExtensionOf(std::string_view path);
// The last path component.
std::string ExtractFileName(std::string_view path);
// The last path component without its extension.
std::string ExtractFileStem(std::string_view path);
// The folder part of a path: "." when there is none, "/" for the root.
std::string ExtractFileDir(std::string_view path);

// Rename: what is offered for a file, and the name a typed one gives. The
// offer is the name stored in the file (a voice's) when there is one, every
// extension that isKnown takes cut from it ("tone44.fzv.fzv" -> "tone44"),
// and the file's own extension after it. A typed name without an extension
// keeps the file's.
std::string RenameOffer(std::string_view fileName, std::string_view storedName,
                        bool (*isKnown)(std::string_view extension));
std::string RenamedName(std::string_view typed, std::string_view fileName);

}  // namespace tolmira
