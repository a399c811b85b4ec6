#include "convert/SfzToDump.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "streams/FZStream.h"
#include "streams/FZVoiceName.h"
#include "streams/FileNames.h"
#include "voice/DumpWriter.h"
#include "voice/NoteNames.h"
#include "voice/SfzReader.h"
#include "voice/VoiceSamples.h"

namespace tolmira {

namespace {

namespace fs = std::filesystem;

// SFZ plays a region without pitch_keycenter at middle C.
constexpr int kSfzDefaultKeycenter = 60;
// An .sfz file is text of a few kilobytes; anything this large is no such file.
constexpr std::uintmax_t kMaxSfzSize = 16 << 20;
constexpr size_t kMaxVoices = fz::kMaxVoices;
constexpr uint32_t kFitRates[] = {36000, 18000, 9000};

// The opcodes a bank and its voices keep; any other changes the sound in a
// way the FZ has no field for.
const std::set<std::string> kKeptOpcodes = {
    "sample", "lokey",           "hikey",     "key",        "lovel",
    "hivel",  "pitch_keycenter", "loop_mode", "loop_start", "loop_end",
};

// A region as the bank will hold it, with its sound.
struct TSourceRegion {
  std::string SamplePath;
  std::string Label;  // for messages
  int LoKey = 0, HiKey = 127, LoVel = 1, HiVel = 127;
  std::optional<int> Keycenter;
  bool KeycenterFromSample = false;
  std::optional<std::string> LoopMode;
  std::optional<uint32_t> LoopStart, LoopEnd;
  std::vector<std::string> Unkept;
  TMonoSound Sound;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Stem(const std::string& path) {
  const std::string file = ExtractFileName(path);
  return file.substr(0, file.size() - ExtractFileExt(file).size());
}

TMonoSound ReadSound(const std::string& path, const std::string& label, TInstrumentResult& result) {
  std::error_code code;
  if (!fs::is_regular_file(path, code)) {
    result.Fail(label + ": no sample file " + path);
    return {};
  }
  std::optional<TMonoSound> sound = ReadMonoSound(path);
  if (!sound) result.Fail(label + ": cannot read the sample " + path);
  return sound ? std::move(*sound) : TMonoSound{};
}

std::vector<TSourceRegion> SfzRegions(const std::string& file, TInstrumentResult& result) {
  std::error_code code;
  if (fs::file_size(file, code) > kMaxSfzSize) {
    result.Fail(file + " is too large for an SFZ file");
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    result.Fail("Cannot open " + file);
    return {};
  }
  std::stringstream text;
  text << in.rdbuf();
  const sfz::TSfzInstrument instrument = sfz::ParseSfz(text.str());
  for (const std::string& warning : instrument.Warnings)
    result.Warnings.push_back(ExtractFileName(file) + ": " + warning);
  if (instrument.Regions.empty()) result.Fail(file + " has no region with a sample");

  const fs::path folder = fs::path(file).parent_path();
  std::vector<TSourceRegion> regions;
  for (const sfz::TSfzRegion& r : instrument.Regions) {
    TSourceRegion region;
    region.SamplePath = (folder / r.Sample).lexically_normal().string();
    region.Label = "line " + std::to_string(r.Line) + " (" + r.Sample + ")";
    region.LoKey = r.LoKey;
    region.HiKey = r.HiKey;
    region.LoVel = r.LoVel;
    region.HiVel = r.HiVel;
    region.Keycenter = r.PitchKeycenter;
    const auto keycenter = r.Opcodes.find("pitch_keycenter");
    region.KeycenterFromSample =
        keycenter != r.Opcodes.end() && Lower(keycenter->second) == "sample";
    region.LoopMode = r.LoopMode;
    region.LoopStart = r.LoopStart;
    region.LoopEnd = r.LoopEnd;
    for (const auto& [opcode, value] : r.Opcodes)
      if (!kKeptOpcodes.count(opcode)) region.Unkept.push_back(opcode);
    if (r.Sample.empty()) {
      result.Warnings.push_back(region.Label + ": a region without a sample is left out");
      continue;
    }
    regions.push_back(std::move(region));
  }
  return regions;
}

// Neighbouring roots share the keys between them halfway, the middle key
// going to the lower; the lowest root reaches down to key 0, the highest up
// to 127.
void SplitKeysBetweenRoots(std::vector<TSourceRegion>& regions) {
  std::vector<int> roots;
  for (const TSourceRegion& r : regions) roots.push_back(*r.Keycenter);
  std::sort(roots.begin(), roots.end());
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  for (TSourceRegion& r : regions) {
    const auto at = std::find(roots.begin(), roots.end(), *r.Keycenter);
    r.LoKey = at == roots.begin() ? 0 : (*(at - 1) + *at) / 2 + 1;
    r.HiKey = at + 1 == roots.end() ? 127 : (*at + *(at + 1)) / 2;
  }
}

bool IsWavFile(const fs::path& path) { return Lower(path.extension().string()) == ".wav"; }

std::vector<TSourceRegion> FolderRegions(const std::string& folder, TInstrumentResult& result) {
  std::vector<fs::path> files;
  std::error_code code;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, code))
    if (entry.is_regular_file(code) && IsWavFile(entry.path()) &&
        entry.path().filename().string().front() != '.')
      files.push_back(entry.path());
  if (code) {
    result.Fail("Cannot open folder " + folder + ": " + code.message());
    return {};
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) result.Fail(folder + " holds no WAV file");

  std::vector<TSourceRegion> regions;
  for (const fs::path& file : files) {
    TSourceRegion region;
    region.SamplePath = file.string();
    region.Label = file.filename().string();
    region.Sound = ReadSound(region.SamplePath, region.Label, result);
    if (!result.Ok()) return {};
    if (region.Sound.Info.RootNote)
      region.Keycenter = *region.Sound.Info.RootNote;
    else
      region.Keycenter = sfz::NoteInFileName(file.stem().string());
    if (!region.Keycenter) {
      result.Fail(region.Label +
                  " has no root note: neither a smpl chunk nor a note name such as C4 in its "
                  "file name");
      return {};
    }
    regions.push_back(std::move(region));
  }
  // The bank's voices go up the keyboard.
  std::stable_sort(
      regions.begin(), regions.end(),
      [](const TSourceRegion& a, const TSourceRegion& b) { return *a.Keycenter < *b.Keycenter; });
  SplitKeysBetweenRoots(regions);
  return regions;
}

// Only so many voices fit a bank; the others are named.
void KeepWhatABankHolds(std::vector<TSourceRegion>& regions, TInstrumentResult& result) {
  if (regions.size() <= kMaxVoices) return;
  std::string dropped;
  for (size_t i = kMaxVoices; i < regions.size(); ++i)
    dropped += (dropped.empty() ? "" : ", ") + regions[i].Label;
  result.Warnings.push_back("a bank holds 64 voices; left out: " + dropped);
  regions.resize(kMaxVoices);
}

void WarnOfUnkeptOpcodes(const std::vector<TSourceRegion>& regions, TInstrumentResult& result) {
  std::map<std::string, size_t> unkept;
  for (const TSourceRegion& r : regions)
    for (const std::string& opcode : r.Unkept) ++unkept[opcode];
  if (unkept.empty()) return;
  std::string list;
  for (const auto& [opcode, count] : unkept)
    list += (list.empty() ? "" : ", ") + opcode + " (" + std::to_string(count) +
            (count == 1 ? " region)" : " regions)");
  result.Warnings.push_back("opcodes the FZ has no field for are not kept: " + list);
}

// The rate of a voice made of sound when no voice may be faster than cap.
uint32_t VoiceRate(const TMonoSound& sound, uint32_t cap) {
  return std::min(VoiceRateFor(sound.Rate), cap);
}

uint64_t SamplesAt(const TMonoSound& sound, uint32_t rate) {
  if (sound.Rate == 0 || sound.Rate == rate) return sound.Samples.size();
  return (sound.Samples.size() * uint64_t{rate} + sound.Rate / 2) / sound.Rate;
}

uint64_t WaveBlocksAt(const std::vector<TSourceRegion>& regions, uint32_t cap) {
  uint64_t samples = 0;
  for (const TSourceRegion& r : regions) samples += SamplesAt(r.Sound, VoiceRate(r.Sound, cap));
  return WaveBlocksFor(samples);
}

// The fastest rate all voices may keep for the bank to fit, or 0.
uint32_t ChooseRateCap(const std::vector<TSourceRegion>& regions, const std::string& what,
                       const TSfzToDumpOptions& options, TInstrumentResult& result) {
  const TMemoryCheck full =
      CheckSamplerMemory(what, WaveBlocksAt(regions, kFitRates[0]), options.Memory);
  if (full.Fits()) {
    if (!full.Warning.empty()) result.Warnings.push_back(full.Warning);
    return kFitRates[0];
  }
  if (!options.Fit) {
    result.Fail(full.Refusal, TInstrumentProblem::ipTooLargeForMemory);
    return 0;
  }
  for (uint32_t cap : kFitRates) {
    const TMemoryCheck check = CheckSamplerMemory(what, WaveBlocksAt(regions, cap), options.Memory);
    if (!check.Fits()) continue;
    if (!check.Warning.empty()) result.Warnings.push_back(check.Warning);
    result.Warnings.push_back("--fit: voices at " + std::to_string(cap) +
                              " Hz at most, so the bank fits an FZ with " +
                              (options.Memory == TSamplerMemory::sm1M ? "1 MB" : "2 MB"));
    return cap;
  }
  result.Fail(full.Refusal + ", even at 9000 Hz");
  return 0;
}

// The loop the region sustains, in the sound's frames: its own loop points,
// else the sample's loop, unless its loop mode says it plays without one.
std::optional<TSampleLoop> SourceLoop(const TSourceRegion& r) {
  if (r.LoopMode && (*r.LoopMode == "no_loop" || *r.LoopMode == "one_shot")) return std::nullopt;
  const bool loops = r.LoopMode.has_value();
  if (loops && r.LoopStart && r.LoopEnd && *r.LoopStart <= *r.LoopEnd && *r.LoopEnd < UINT32_MAX)
    return TSampleLoop{*r.LoopStart, *r.LoopEnd + 1};
  return r.Sound.Info.Loop;
}

uint8_t Note(int key) { return static_cast<uint8_t>(std::clamp(key, 0, 127)); }

int Keycenter(const TSourceRegion& r) {
  if (r.KeycenterFromSample && r.Sound.Info.RootNote) return *r.Sound.Info.RootNote;
  return r.Keycenter.value_or(kSfzDefaultKeycenter);
}

fz::TNewVoice MakeVoice(const TSourceRegion& r, uint32_t cap) {
  const uint32_t rate = VoiceRate(r.Sound, cap);
  fz::TNewVoice voice;
  voice.Samples = SamplesAtRate(r.Sound, rate);
  const auto code = static_cast<uint8_t>(
      std::find(std::begin(kVoiceRates), std::end(kVoiceRates), rate) - std::begin(kVoiceRates));
  voice.Parameters = fz::TVoiceParameters::New(code);
  voice.Parameters.SetSampleCount(static_cast<uint32_t>(voice.Samples.size()));
  if (const std::optional<TSampleLoop> loop = LoopAtRate(SourceLoop(r), r.Sound.Samples.size(),
                                                         r.Sound.Rate, rate, voice.Samples.size()))
    voice.Parameters.SetSustainLoop(loop->Start, loop->End);
  voice.Parameters.SetOriginalKey(Note(Keycenter(r)));
  voice.Parameters.SetLowestKey(Note(r.LoKey));
  voice.Parameters.SetHighestKey(Note(r.HiKey));
  fz::TNameField name{};
  fz::PutFZName(name.data(), Stem(r.SamplePath));
  voice.Parameters.SetNameField(name);
  return voice;
}

fz::TKeyZone Zone(const TSourceRegion& r) {
  fz::TKeyZone zone;
  zone.LowestKey = Note(r.LoKey);
  zone.HighestKey = Note(r.HiKey);
  // A note-on has a velocity of 1 at least.
  zone.LowestVelocity = Note(std::max(r.LoVel, 1));
  zone.HighestVelocity = Note(r.HiVel);
  zone.OriginalKey = Note(Keycenter(r));
  return zone;
}

}  // namespace

std::string BankDumpBase(const std::string& source) {
  std::error_code code;
  if (!fs::is_directory(source, code)) return source;
  fs::path folder = fs::weakly_canonical(fs::absolute(source), code);
  if (folder.filename().empty()) folder = folder.parent_path();
  return (folder / folder.filename()).string();
}

bool IsInstrumentDumpName(const std::string& path) {
  const std::string ext = Lower(ExtractFileExt(path));
  return ext == ".fzf" || ext == ".fzb";
}

TInstrumentResult ConvertSfzToDump(const std::string& source, const TSfzToDumpOptions& options) {
  TInstrumentResult result;
  const uint8_t kind = Lower(ExtractFileExt(options.Output)) == ".fzf" ? fz::dkFull : fz::dkBank;
  result.Fail(ExistingFileRefusal({options.Output}, options.Replace),
              TInstrumentProblem::ipFileExists);
  if (!result.Ok()) return result;

  std::error_code code;
  const bool folder = fs::is_directory(source, code);
  std::vector<TSourceRegion> regions =
      folder ? FolderRegions(source, result) : SfzRegions(source, result);
  if (!result.Ok()) return result;
  KeepWhatABankHolds(regions, result);
  if (!folder) {
    for (TSourceRegion& r : regions) {
      r.Sound = ReadSound(r.SamplePath, r.Label, result);
      if (!result.Ok()) return result;
    }
  }
  WarnOfUnkeptOpcodes(regions, result);

  fs::path folderPath = fs::weakly_canonical(fs::absolute(source), code);
  if (folderPath.filename().empty()) folderPath = folderPath.parent_path();
  const std::string name = folder ? folderPath.filename().string() : Stem(source);
  const uint32_t cap = ChooseRateCap(regions, ExtractFileName(options.Output), options, result);
  if (cap == 0) return result;

  fz::TBankParameters bank = fz::TBankParameters::New();
  fz::TNameField bankName{};
  fz::PutFZName(bankName.data(), name.empty() ? Stem(options.Output) : name);
  bank.SetNameField(bankName);
  std::vector<fz::TNewVoice> voices;
  for (const TSourceRegion& r : regions) {
    voices.push_back(MakeVoice(r, cap));
    bank.AddVoice(Zone(r));
  }
  uint64_t samples = 0;
  for (const fz::TNewVoice& v : voices) samples += v.Samples.size();
  const TMemoryCheck made =
      CheckSamplerMemory(ExtractFileName(options.Output), WaveBlocksFor(samples), options.Memory);
  if (!made.Fits()) {
    result.Fail(made.Refusal, TInstrumentProblem::ipTooLargeForMemory);
    return result;
  }
  const std::string refusal = fz::BankDumpRefusal(kind, voices);
  if (!refusal.empty()) {
    result.Fail(refusal);
    return result;
  }
  WriteWholeFile(options.Output, fz::BuildBankDump(kind, bank, voices), options.Replace);
  result.Written.push_back(options.Output);
  return result;
}

}  // namespace tolmira
