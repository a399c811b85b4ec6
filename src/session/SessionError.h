#pragma once

#include <string>

namespace tolmira {

// What the session reports to the front ends, by where it came from.
enum class TSessionErrorKind {
  Device,              // the audio output refused or failed; the device's text
  FormatNotSupported,  // the file opened, but no stream class plays it
};

// The session's one error: its kind, and the text the user reads.
struct TSessionError {
  TSessionErrorKind Kind;
  std::string Text;
};

}  // namespace tolmira
