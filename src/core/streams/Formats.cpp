/*
 * Builds the program's one format registry and answers extension questions from it.
 */
#include "streams/Formats.h"

#include "streams/FZStream.h"
#include "streams/SystemDecoder.h"
#include "streams/WavStream.h"

namespace tolmira {

void RegisterStandardFormats(TFormatList& list, const TDecoder* decoder) {
  RegisterFZFormats(list);
  RegisterWavFormats(list, decoder);
}

bool IsSoundExtension(std::string_view extension) {
  const TAudioStreamClass* found = FormatList().FindFormat(extension);
  // Compares addresses, so only the WAV class for the system's decoder counts.
  return found != nullptr && found == &TWavStreamB::Class(SystemDecoder());
}

TFormatList& FormatList() {
  // A function-local static: concurrent first callers wait for one finished list.
  static TFormatList list = [] {
    TFormatList l;
    RegisterStandardFormats(l, SystemDecoder());
    return l;
  }();
  return list;
}

}  // namespace tolmira
