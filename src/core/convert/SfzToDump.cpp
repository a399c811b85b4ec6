#include "convert/SfzToDump.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "audio/Audio.h"
#include "streams/AudioStream.h"
#include "streams/FZStream.h"
#include "streams/FZVoiceName.h"
#include "streams/FileNames.h"
#include "streams/Formats.h"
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

// What a sample file says of itself before it is decoded; Frames is 0 when
// its decoder cannot tell.
struct TSoundProbe {
  uint32_t Rate = 0;
  uint64_t Frames = 0;
  TSamplerInfo Info;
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
  TSoundProbe Probe;
  std::shared_ptr<const TMonoSound> Sound;
};

// Opens the sample without decoding it; false, and why, when it cannot be
// read.
bool ProbeSample(TSourceRegion& region, TInstrumentResult& result) {
  std::error_code code;
  if (!fs::is_regular_file(region.SamplePath, code)) {
    result.Fail(region.Label + ": no sample file " + region.SamplePath);
    return false;
  }
  TAudio audio;
  audio.Open(region.SamplePath, nullptr);
  if (!audio.IsValid()) {
    result.Fail(region.Label + ": cannot read the sample " + region.SamplePath);
    return false;
  }
  region.Probe.Rate = audio.Format()->nSamplesPerSec;
  region.Probe.Frames = static_cast<uint64_t>(std::max<int64_t>(audio.FrameCount(), 0));
  region.Probe.Info = audio.SamplerInfo();
  return true;
}

// Each sample is decoded once, however many regions play it and however
// many calls ask for it: a region that has its sound keeps it, and only the
// regions the caller wants are decoded now.
bool DecodeSamples(std::vector<TSourceRegion>& regions,
                   const std::function<bool(const TSourceRegion&)>& wanted,
                   TInstrumentResult& result) {
  std::map<std::string, std::shared_ptr<const TMonoSound>> decoded;
  for (const TSourceRegion& r : regions)
    if (r.Sound) decoded[r.SamplePath] = r.Sound;
  for (TSourceRegion& r : regions) {
    if (r.Sound || !wanted(r)) continue;
    std::shared_ptr<const TMonoSound>& sound = decoded[r.SamplePath];
    if (!sound) {
      std::optional<TMonoSound> read = ReadMonoSound(r.SamplePath);
      if (!read) {
        result.Fail(r.Label + ": cannot read the sample " + r.SamplePath);
        return false;
      }
      if (read->Damaged) result.Warnings.push_back(r.Label + ": " + DamagedFileText(r.SamplePath));
      if (read->Info.LoopBothWays)
        result.Warnings.push_back(r.Label + ": " + LoopBothWaysText(r.SamplePath));
      sound = std::make_shared<const TMonoSound>(std::move(*read));
    }
    r.Sound = sound;
    r.Probe.Frames = sound->Samples.size();
  }
  return true;
}

std::vector<TSourceRegion> SfzRegions(const std::string& file, TInstrumentResult& result) {
  std::error_code code;
  const std::uintmax_t size = fs::file_size(file, code);
  if (!code && size > kMaxSfzSize) {
    result.Fail(file + " is too large for an SFZ file");
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  if (code || !in) {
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
        keycenter != r.Opcodes.end() && LowerAscii(keycenter->second) == "sample";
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
void SplitKeysBetweenRoots(std::vector<TSourceRegion>& regions, TInstrumentResult& result) {
  std::vector<int> roots;
  for (const TSourceRegion& r : regions) roots.push_back(*r.Keycenter);
  std::sort(roots.begin(), roots.end());
  // Samples of one root share its keys and sound together.
  for (size_t i = 1; i < regions.size(); ++i)
    if (*regions[i].Keycenter == *regions[i - 1].Keycenter)
      result.Warnings.push_back(regions[i - 1].Label + " and " + regions[i].Label +
                                " have the same root note and sound together");
  roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
  for (TSourceRegion& r : regions) {
    const auto at = std::find(roots.begin(), roots.end(), *r.Keycenter);
    r.LoKey = at == roots.begin() ? 0 : (*(at - 1) + *at) / 2 + 1;
    r.HiKey = at + 1 == roots.end() ? 127 : (*at + *(at + 1)) / 2;
  }
}

// Every sound the registry reads; the FZ's own dumps are voices already.
bool IsSoundFile(const fs::path& path) {
  const std::string extension = LowerAscii(path.extension().string());
  return extension.size() > 1 && FormatList().IsRegistered(extension.substr(1)) &&
         extension != ".fzv" && extension != ".fzb" && extension != ".fzf";
}

std::vector<TSourceRegion> FolderRegions(const std::string& folder, TInstrumentResult& result) {
  std::vector<fs::path> files;
  std::error_code code;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, code))
    if (entry.is_regular_file(code) && IsSoundFile(entry.path()) &&
        entry.path().filename().string().front() != '.')
      files.push_back(entry.path());
  if (code) {
    result.Fail("Cannot open folder " + folder + ": " + code.message());
    return {};
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) result.Fail(folder + " holds no sound file");

  std::vector<TSourceRegion> regions;
  for (const fs::path& file : files) {
    TSourceRegion region;
    region.SamplePath = file.string();
    region.Label = file.filename().string();
    if (!ProbeSample(region, result)) return {};
    if (region.Probe.Info.RootNote)
      region.Keycenter = *region.Probe.Info.RootNote;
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
  SplitKeysBetweenRoots(regions, result);
  return regions;
}

// Only so many voices fit a bank; the others are named.
void KeepWhatABankHolds(std::vector<TSourceRegion>& regions, TInstrumentResult& result) {
  if (regions.size() <= kMaxVoices) return;
  constexpr size_t kNamed = 5;
  std::string dropped;
  for (size_t i = kMaxVoices; i < regions.size() && i < kMaxVoices + kNamed; ++i)
    dropped += (dropped.empty() ? "" : ", ") + regions[i].Label;
  if (regions.size() > kMaxVoices + kNamed)
    dropped += " and " + std::to_string(regions.size() - kMaxVoices - kNamed) + " more";
  result.Warnings.push_back("a bank holds 64 voices; left out: " + dropped);
  regions.resize(kMaxVoices);
}

// A region whose sample holds nothing would be a voice that never sounds.
void LeaveOutSilentRegions(std::vector<TSourceRegion>& regions, TInstrumentResult& result) {
  std::vector<TSourceRegion> kept;
  for (TSourceRegion& r : regions) {
    if (r.Probe.Frames == 0)
      result.Warnings.push_back(r.Label + ": the sample holds no sound and is left out");
    else
      kept.push_back(std::move(r));
  }
  regions = std::move(kept);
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

// The rate of a voice made of a sample at rate when no voice may be faster
// than cap.
uint32_t VoiceRate(uint32_t rate, uint32_t cap) { return std::min(VoiceRateFor(rate), cap); }

uint64_t WaveBlocksAt(const std::vector<TSourceRegion>& regions, uint32_t cap) {
  uint64_t samples = 0;
  for (const TSourceRegion& r : regions)
    samples += FramesAtRate(r.Probe.Frames, r.Probe.Rate, VoiceRate(r.Probe.Rate, cap));
  return WaveBlocksFor(samples);
}

// The rates all voices may keep, fastest first, for the bank to fit: the
// FZ's own rate alone unless the user lets it fall; none, and why, when even
// the slowest is too large.
std::vector<uint32_t> RateCaps(const std::vector<TSourceRegion>& regions, const std::string& what,
                               const TSfzToDumpOptions& options, TInstrumentResult& result) {
  const TMemoryCheck full =
      CheckSamplerMemory(what, WaveBlocksAt(regions, kFitRates[0]), options.Memory);
  if (full.Fits()) return {kFitRates[0]};
  if (!options.Fit) {
    result.Fail(full.Refusal, TInstrumentProblem::ipTooLargeForMemory);
    return {};
  }
  std::vector<uint32_t> caps;
  for (uint32_t cap : kFitRates)
    if (CheckSamplerMemory(what, WaveBlocksAt(regions, cap), options.Memory).Fits())
      caps.push_back(cap);
  if (caps.empty()) result.Fail(full.Refusal + ", even at 9000 Hz");
  return caps;
}

// The loop the region sustains, in its sample's frames, as SFZ plays it: its
// own loop points over the sample's, looping by default only when the sample
// or the region gives a loop; a loop past the sample ends with it.
std::optional<TSampleLoop> SourceLoop(const TSourceRegion& r, TInstrumentResult& result) {
  const std::optional<TSampleLoop>& own = r.Sound->Info.Loop;
  const std::string mode =
      r.LoopMode.value_or(own || (r.LoopStart && r.LoopEnd) ? "loop_continuous" : "no_loop");
  if (mode == "no_loop" || mode == "one_shot") return std::nullopt;
  const uint64_t frames = r.Sound->Samples.size();
  const uint64_t start = r.LoopStart ? *r.LoopStart : own ? own->Start : 0;
  uint64_t end = r.LoopEnd ? uint64_t{*r.LoopEnd} + 1 : own ? own->End : frames;
  if (end > frames) {
    result.Warnings.push_back(r.Label + ": the loop runs past the sample and ends with it");
    end = frames;
  }
  if (start >= end) {
    result.Warnings.push_back(r.Label + ": the loop holds no sample and is left out");
    return std::nullopt;
  }
  return TSampleLoop{static_cast<uint32_t>(start), static_cast<uint32_t>(end)};
}

uint8_t Note(int key) { return static_cast<uint8_t>(std::clamp(key, 0, 127)); }

int Keycenter(const TSourceRegion& r) {
  if (r.KeycenterFromSample && r.Probe.Info.RootNote) return *r.Probe.Info.RootNote;
  return r.Keycenter.value_or(kSfzDefaultKeycenter);
}

fz::TNewVoice MakeVoice(const TSourceRegion& r, const std::optional<TSampleLoop>& loop,
                        uint32_t cap) {
  const TMonoSound& sound = *r.Sound;
  const uint32_t rate = VoiceRate(sound.Rate, cap);
  fz::TNewVoice voice;
  voice.Samples = SamplesAtRate(sound, rate);
  const auto code = static_cast<uint8_t>(
      std::find(std::begin(kVoiceRates), std::end(kVoiceRates), rate) - std::begin(kVoiceRates));
  voice.Parameters = fz::TVoiceParameters::New(code);
  voice.Parameters.SetSampleCount(static_cast<uint32_t>(voice.Samples.size()));
  if (const std::optional<TSampleLoop> scaled =
          LoopAtRate(loop, sound.Samples.size(), sound.Rate, rate, voice.Samples.size()))
    voice.Parameters.SetSustainLoop(scaled->Start, scaled->End);
  voice.Parameters.SetOriginalKey(Note(Keycenter(r)));
  voice.Parameters.SetLowestKey(Note(r.LoKey));
  voice.Parameters.SetHighestKey(Note(r.HiKey));
  fz::TNameField name{};
  fz::PutFZName(name.data(), ExtractFileStem(r.SamplePath));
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
  const std::string ext = LowerAscii(ExtractFileExt(path));
  return ext == ".fzf" || ext == ".fzb";
}

TInstrumentResult ConvertSfzToDump(const std::string& source, const TSfzToDumpOptions& options) {
  TInstrumentResult result;
  const uint8_t kind =
      LowerAscii(ExtractFileExt(options.Output)) == ".fzf" ? fz::dkFull : fz::dkBank;
  result.Fail(ExistingFileRefusal({options.Output}, options.Replace),
              TInstrumentProblem::ipFileExists);
  if (!result.Ok()) return result;

  std::error_code code;
  const bool folder = fs::is_directory(source, code);
  std::vector<TSourceRegion> regions =
      folder ? FolderRegions(source, result) : SfzRegions(source, result);
  if (!result.Ok()) return result;
  KeepWhatABankHolds(regions, result);
  if (!folder)
    for (TSourceRegion& r : regions)
      if (!ProbeSample(r, result)) return result;
  WarnOfUnkeptOpcodes(regions, result);
  // A sample whose length only decoding tells is decoded before the memory is
  // checked; any other only once the bank is known to fit.
  if (!DecodeSamples(
          regions, [](const TSourceRegion& r) { return r.Probe.Frames == 0; }, result))
    return result;
  LeaveOutSilentRegions(regions, result);
  if (regions.empty()) {
    result.Fail(source + " has no sample that sounds");
    return result;
  }

  const std::string what = ExtractFileName(options.Output);
  const std::vector<uint32_t> caps = RateCaps(regions, what, options, result);
  if (caps.empty() || !DecodeSamples(
                          regions, [](const TSourceRegion&) { return true; }, result))
    return result;
  std::vector<std::optional<TSampleLoop>> loops;
  for (const TSourceRegion& r : regions) loops.push_back(SourceLoop(r, result));

  fs::path folderPath = fs::weakly_canonical(fs::absolute(source), code);
  if (folderPath.filename().empty()) folderPath = folderPath.parent_path();
  const std::string name = folder ? folderPath.filename().string() : ExtractFileStem(source);
  fz::TBankParameters bank = fz::TBankParameters::New();
  fz::TNameField bankName{};
  fz::PutFZName(bankName.data(), name.empty() ? ExtractFileStem(options.Output) : name);
  bank.SetNameField(bankName);
  for (const TSourceRegion& r : regions) bank.AddVoice(Zone(r));

  // The sizes were foreseen; the voices made tell them exactly, and a rate
  // that rounding pushes past the memory gives way to the next.
  std::vector<fz::TNewVoice> voices;
  for (uint32_t cap : caps) {
    voices.clear();
    uint64_t samples = 0;
    for (size_t i = 0; i < regions.size(); ++i) {
      voices.push_back(MakeVoice(regions[i], loops[i], cap));
      samples += voices.back().Samples.size();
    }
    const TMemoryCheck made = CheckSamplerMemory(what, WaveBlocksFor(samples), options.Memory);
    if (!made.Fits()) {
      result.Fail(made.Refusal, TInstrumentProblem::ipTooLargeForMemory);
      continue;
    }
    result.Error.clear();
    result.Problem = TInstrumentProblem::ipNone;
    if (!made.Warning.empty()) result.Warnings.push_back(made.Warning);
    if (cap != kFitRates[0])
      result.Warnings.push_back("--fit: voices at " + std::to_string(cap) +
                                " Hz at most, so the bank fits an FZ with " +
                                (options.Memory == TSamplerMemory::sm1M ? "1 MB" : "2 MB"));
    break;
  }
  if (!result.Ok()) return result;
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
