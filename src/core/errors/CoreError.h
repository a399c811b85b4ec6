#pragma once

#include <stdexcept>
#include <string>

namespace tolmira {

// What the core raises, by what the caller can do about it.
enum class TCoreErrorKind {
  File,         // a file or folder cannot be opened, created, written or put in place
  DumpRefused,  // voices that cannot make a dump
  Resample,     // the resampler refuses the rates
};

// The core's one error: its kind, and the text the user reads (what()),
// which names the file and the system's reason where there are. Detail is
// the library's or the system's own words alone, when the text adds to them.
class ECoreError : public std::runtime_error {
 public:
  ECoreError(TCoreErrorKind kind, const std::string& text, std::string detail = {})
      : std::runtime_error(text), kind_(kind), detail_(std::move(detail)) {}

  TCoreErrorKind Kind() const { return kind_; }
  const std::string& Detail() const { return detail_; }

 private:
  TCoreErrorKind kind_;
  std::string detail_;
};

}  // namespace tolmira
