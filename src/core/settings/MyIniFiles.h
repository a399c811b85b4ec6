#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "voice/SamplerMemory.h"

// Settings in an INI file, read and written with the rules of the Windows
// private-profile functions: section and key without regard to letter case,
// blanks around keys and values ignored, a value in matching quotes unquoted,
// every other line of the file kept as it is. An empty file name (the system
// user profile elsewhere) is not offered: reads give the default, writes fail.
namespace tolmira {

// The longest value a read returns; longer ones are cut.
constexpr size_t kProfileValueLimit = 1023;

std::string ReadProfileString(const std::string& section, const std::string& key,
                              const std::string& defaultValue, const std::string& fileName);

// The value as a decimal, "$" or "0x" hexadecimal 32-bit number; Default when
// it is missing, not a number or outside Min..Max. Min == Max accepts any number.
int32_t ReadProfileInteger(const std::string& section, const std::string& key, int32_t defaultValue,
                           int32_t min, int32_t max, const std::string& fileName);

// Replaces the key's line in place, or adds it at the end of its section, or
// adds the section at the end of the file; creates the file on the first write.
// The new text goes to a file beside the old one that is renamed over it, so a
// failed write leaves the old file whole. False when the file or its folder
// cannot be written, or when a name or the value would break the file's lines.
bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& fileName);
bool WriteProfileInteger(const std::string& section, const std::string& key, int32_t value,
                         const std::string& fileName);

// The executable's path with its extension replaced by ".ini".
std::string SettingsFileNameFor(const std::string& executablePath);
// SettingsFileNameFor(executablePath) when its folder can be written (a portable
// install); otherwise the same file name in userConfigFolder, which is created
// when missing so that the first write can succeed.
std::string ChooseSettingsFileName(const std::string& executablePath,
                                   const std::string& userConfigFolder);

// The program's settings: the chosen MIDI devices as positions in the device lists.
inline constexpr char kMidiSection[] = "MIDI";
inline constexpr char kMidiInKey[] = "IN";
inline constexpr char kMidiOutKey[] = "OUT";
constexpr int32_t kMidiDeviceDefault = 0;
constexpr int32_t kMidiDeviceMin = 0;
constexpr int32_t kMidiDeviceMax = 100;

// The ports by their place in the device lists (IN, OUT) and, beside them,
// by the names they had when chosen (IN_NAME, OUT_NAME; empty in settings
// files that have only the numbers).
inline constexpr char kMidiInNameKey[] = "IN_NAME";
inline constexpr char kMidiOutNameKey[] = "OUT_NAME";
struct TMidiDevices {
  int32_t In = kMidiDeviceDefault;
  int32_t Out = kMidiDeviceDefault;
  std::string InName;
  std::string OutName;
};

// The place of the stored device in the list of the devices there now: by
// its name when one is stored (none when that name is not listed), else by
// its number.
std::optional<int32_t> FindStoredDevice(const std::vector<std::string>& names, int32_t index,
                                        const std::string& name);

// Every reader of the device settings uses this, so all read them alike.
TMidiDevices ReadMidiDevices(const std::string& fileName);

// How often a transfer sends a block again after the sampler's error answer,
// or asks for it again after a bad checksum; 0 ends at the first error.
inline constexpr char kMidiRetriesKey[] = "RETRIES";
constexpr int32_t kMidiRetriesDefault = 3;
constexpr int32_t kMidiRetriesMax = 100;
int32_t ReadMidiRetries(const std::string& fileName);
// Seconds without a message either way after which a transfer ends, in the
// window and on the command line: [MIDI] SILENCE, 60 unless set, 0 never.
inline constexpr char kMidiSilenceKey[] = "SILENCE";
constexpr int32_t kMidiSilenceDefault = 60;
constexpr int32_t kMidiSilenceMax = 3600;
int32_t ReadMidiSilenceSeconds(const std::string& fileName);
// Whether Wav -> FZ resamples to the FZ rate: [Convert] RESAMPLE, 0 or 1; on
// unless it is 0.
inline constexpr char kConvertSection[] = "Convert";
inline constexpr char kResampleKey[] = "RESAMPLE";
bool ReadResampleToFZRate(const std::string& fileName);
bool WriteResampleToFZRate(bool resample, const std::string& fileName);
// The sampler memory that conversions and sends are held to: [Convert]
// MEMORY, 1M, 2M or none; 2M when missing or unknown.
inline constexpr char kMemoryKey[] = "MEMORY";
constexpr TSamplerMemory kSamplerMemoryDefault = TSamplerMemory::sm2M;
TSamplerMemory ReadSamplerMemory(const std::string& fileName);
bool WriteSamplerMemory(TSamplerMemory memory, const std::string& fileName);
// Writes IN and OUT, and the names beside them; true when all were written.
bool WriteMidiDevices(const TMidiDevices& devices, const std::string& fileName);

}  // namespace tolmira
