#pragma once

#include <string>

namespace tolmira {

// Which conversions the Convert menu offers for the selected file (empty when
// no file is selected). The tests look for the lower-case text anywhere in
// the path, as users of the menu know it.
struct TConvertEnabling {
  bool WavToFZ = false;
  bool FZToWav = false;
};
TConvertEnabling ConvertEnabling(const std::string& selectedFile);

// The output name beside source with extension ext (".fzv" or ".wav"). When
// that file exists the user is asked whether to replace it; on No the first
// free name of source with "0" + ext, "1" + ext, ... is taken. The source
// itself and a write-protected file are never replaced: Refusal then says why.
struct TOutputName {
  std::string Path;
  bool ReplaceExisting = false;
  std::string Refusal;
};
TOutputName ChooseOutputName(const std::string& source, const std::string& ext);

enum class TConvertResult { Done, SourceUnreadable, DestinationRefused };
struct TConversion {
  TConvertResult Result = TConvertResult::Done;
  std::string OutputName;
};

// Any readable audio file to a mono 16-bit FZ voice dump at the source's rate.
// Messages go through the message boxes; EFileError is raised when a file
// cannot be opened, created or written.
TConversion ConvertWavToFZ(const std::string& source);
// The first voice of an FZ dump to a WAV file, byte for byte.
TConversion ConvertFZToWav(const std::string& source);

}  // namespace tolmira
