/*
 * Turns a sampler dump into WAV files plus SFZ text that plays them. The dump is read, its voices
 * are reduced to descriptions without their sound, and the SFZ texts are built in memory. Then the
 * whole list of output paths is checked, and only after that does writing start, WAV files first.
 * Voice number i indexes the voices, the sounds and the WAV names alike, so these lists must keep
 * the same length and order. An empty Samples marks a voice that gets neither a WAV file nor a
 * region.
 */
#include "convert/DumpToSfz.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "streams/FileNames.h"
#include "streams/FileStream.h"
#include "voice/DumpContents.h"
#include "voice/SfzWriter.h"

namespace tolmira {

const char* const kSfzKeepsLessWarning =
    "an SFZ file keeps the voices' samples, keys, velocities, root notes and loops; their "
    "envelopes, filter and LFO are not kept";

namespace {

// Pads to at least two digits: 7 gives "07", 12 gives "12", and 100 stays "100".
std::string TwoDigits(size_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The WAV file of each voice, named after the dump, the voice's number from
// 1 and its name.
std::vector<std::string> WavNames(const std::string& name, const fz::TDumpContents& contents) {
  // The number keeps voices of one name apart. For a dump called Strings whose first voice is "PAD
  // 1", the result is "Strings-01-PAD_1.wav". The extension is added after SafeFileName, so the
  // clean-up cannot touch it.
  std::vector<std::string> names;
  for (size_t i = 0; i < contents.Voices.size(); ++i) {
    const std::string voiceName = contents.Voices[i].Parameters.Name();
    names.push_back(
        SafeFileName(name + "-" + TwoDigits(i + 1) + (voiceName.empty() ? "" : "-" + voiceName)) +
        ".wav");
  }
  return names;
}

// The voice's End is one past the loop's last sample, while SFZ names the last sample itself: a
// loop from 100 to 200 is written as 100 to 199. End must be at least 1, or the unsigned
// subtraction wraps.
std::optional<std::pair<uint32_t, uint32_t>> SfzLoop(const fz::TVoiceSound& sound) {
  if (!sound.SustainLoop) return std::nullopt;
  return std::make_pair(sound.SustainLoop->Start, sound.SustainLoop->End - 1);
}

// A damaged dump's byte past the MIDI range.
int Note(uint8_t value) { return std::min<int>(value, 127); }

sfz::TSfzRegionOut Region(const std::string& wav, const fz::TVoiceSound& sound,
                          const fz::TKeyZone& zone) {
  sfz::TSfzRegionOut region;
  region.Sample = wav;
  region.LoKey = Note(zone.LowestKey);
  region.HiKey = Note(zone.HighestKey);
  // MIDI uses a note-on of velocity 0 as a note-off, so a range that starts at 0 is written from
  // 1.
  region.LoVel = std::max(Note(zone.LowestVelocity), 1);
  region.HiVel = Note(zone.HighestVelocity);
  region.PitchKeycenter = Note(zone.OriginalKey);
  region.Loop = SfzLoop(sound);
  return region;
}

// A voice's own keys, for a dump without a bank.
fz::TKeyZone OwnZone(const fz::TVoiceSound& sound) {
  // The velocity range is left as TKeyZone sets it by default, since only keys are taken from the
  // voice.
  fz::TKeyZone zone;
  zone.LowestKey = sound.LowestKey;
  zone.HighestKey = sound.HighestKey;
  zone.OriginalKey = sound.OriginalKey;
  return zone;
}

// An SFZ file still in memory. Name has no folder, so the caller can check every path before
// anything is written.
struct TSfzFile {
  std::string Name;
  std::string Text;
};

// Builds the texts without touching the disk. A region is added only for a voice whose Samples is
// not empty, because no other voice has a WAV file to point to.
std::vector<TSfzFile> SfzFiles(const std::string& dumpFile, const std::string& name,
                               const fz::TDumpContents& contents,
                               const std::vector<fz::TVoiceSound>& sounds,
                               const std::vector<std::string>& wavs,
                               std::vector<std::string>& warnings) {
  std::vector<TSfzFile> files;
  const std::string from = "From " + ExtractFileName(dumpFile) + " by Tolmira.";
  if (contents.Banks.empty()) {
    std::vector<sfz::TSfzRegionOut> regions;
    for (size_t i = 0; i < sounds.size(); ++i)
      if (!sounds[i].Samples.empty())
        regions.push_back(Region(wavs[i], sounds[i], OwnZone(sounds[i])));
    files.push_back({SafeFileName(name) + ".sfz", sfz::WriteSfz({from}, regions)});
    return files;
  }
  // Each bank gets a file, even one left without regions. A voice may be listed more than once in
  // a bank or in several banks; its regions then share one WAV file.
  for (size_t b = 0; b < contents.Banks.size(); ++b) {
    std::vector<sfz::TSfzRegionOut> regions;
    std::vector<fz::TBankVoice> voices = contents.BankVoices(b);
    // A lone bank that lists none of the dump's voices (as some tools write
    // them) plays each voice over its own keys.
    if (voices.empty() && contents.Banks.size() == 1) {
      for (size_t i = 0; i < sounds.size(); ++i) voices.push_back({i, i, OwnZone(sounds[i])});
      if (!voices.empty())
        warnings.push_back("its bank lists no voices: each plays over its own keys");
    }
    for (const fz::TBankVoice& voice : voices)
      if (!sounds[voice.Voice].Samples.empty())
        regions.push_back(Region(wavs[voice.Voice], sounds[voice.Voice], voice.Zone));
    const std::string bankName = contents.Banks[b].Name();
    // The bank's number, from 1, keeps the file names apart; the bank's own name goes only into
    // the text's heading.
    files.push_back(
        {SafeFileName(name + "-bank" + std::to_string(b + 1)) + ".sfz",
         sfz::WriteSfz({"Bank " + std::to_string(b + 1) +
                        (bankName.empty() ? "" : " \"" + bankName + "\"") + ". " + from},
                       regions)});
  }
  return files;
}

// Writes one file of many: one that fails stops the others, and the result
// still names those already written.
bool Written(TInstrumentResult& result, const std::string& path,
             const std::function<void(const std::string&)>& write) {
  // Only ECoreError is turned into a result; other exceptions pass through. The path is recorded
  // after write returns, so a failed file is never listed as written.
  try {
    write(path);
  } catch (const ECoreError& error) {
    result.Fail(error.what());
    return false;
  }
  result.Written.push_back(path);
  return true;
}

}  // namespace

std::string SfzFolderFor(const std::string& dump) {
  return (std::filesystem::path(ExtractFileDir(dump)) / (ExtractFileStem(dump) + " SFZ")).string();
}

TInstrumentResult ConvertDumpToSfz(const std::string& dump, const std::string& folder,
                                   bool replace) {
  TInstrumentResult result;
  const fz::TDumpReading reading = fz::ReadDumpFile(dump);
  if (!reading.Contents) {
    result.Fail(dump + ": " + reading.Refusal);
    return result;
  }
  const fz::TDumpContents& contents = *reading.Contents;
  for (const std::string& note : contents.Notes) result.Warnings.push_back(dump + ": " + note);

  const std::string name = ExtractFileStem(dump);
  const std::vector<std::string> wavs = WavNames(name, contents);
  // What each voice is, without its samples: they are taken out again one
  // voice at a time as its file is written, so voices that share a long wave
  // are never all held at once.
  std::vector<fz::TVoiceSound> sounds;
  // Sound(i) is called here for the description and again below for the samples, trading time for
  // memory.
  for (size_t i = 0; i < contents.Voices.size(); ++i) {
    sounds.push_back(contents.Sound(i));
    fz::TVoiceSound& sound = sounds.back();
    if (sound.Rate == 0 && !sound.Samples.empty()) {
      result.Warnings.push_back(dump + ": voice " + std::to_string(i + 1) +
                                " has a rate the sampler does not know and is left out");
      // Clearing the samples is what leaves the voice out: the regions, the planned paths and the
      // writing loop all test for that.
      sound.Samples.clear();
    }
    // One sample stands for all: what matters here is whether it sounds.
    sound.Samples.resize(std::min<size_t>(sound.Samples.size(), 1));
    // Shrinking with resize keeps the old capacity, so without this request the full waves could
    // stay in memory.
    sound.Samples.shrink_to_fit();
  }
  std::vector<std::string> bankWarnings;
  const std::vector<TSfzFile> sfzFiles = SfzFiles(dump, name, contents, sounds, wavs, bankWarnings);
  for (const std::string& warning : bankWarnings) result.Warnings.push_back(dump + ": " + warning);

  const auto inFolder = [&](const std::string& file) {
    return (std::filesystem::path(folder) / file).string();
  };
  // This list has to follow the same conditions as the writing loops below; a file missing here
  // would not be checked before the first one is written.
  std::vector<std::string> planned;
  for (size_t i = 0; i < sounds.size(); ++i)
    if (!sounds[i].Samples.empty()) planned.push_back(inFolder(wavs[i]));
  for (const TSfzFile& file : sfzFiles) planned.push_back(inFolder(file.Name));
  // With no conflict the refusal is empty, Fail ignores it and the result stays Ok.
  result.Fail(ExistingFileRefusal(planned, replace), TInstrumentProblem::ipFileExists);
  if (!result.Ok()) return result;

  for (size_t i = 0; i < sounds.size(); ++i) {
    // Tests the reduced entry, not a fresh Sound(i), which would bring back the samples of a voice
    // dropped for its rate.
    if (sounds[i].Samples.empty()) continue;
    const fz::TVoiceSound sound = contents.Sound(i);
    TSamplerInfo info;
    // The WAV file carries the voice's own root note and loop; a bank's region may give another
    // root note for the same file.
    info.RootNote = sound.OriginalKey;
    if (sound.SustainLoop)
      info.Loop = TSampleLoop{sound.SustainLoop->Start, sound.SustainLoop->End};
    if (!Written(result, inFolder(wavs[i]), [&](const std::string& path) {
          WriteVoiceWav(path, sound.Samples, sound.Rate, info, replace);
        }))
      return result;
  }
  // Coming after the WAV files, no SFZ file is written unless every sample it names was written
  // first.
  for (const TSfzFile& file : sfzFiles)
    if (!Written(result, inFolder(file.Name), [&](const std::string& path) {
          WriteWholeFile(path, std::vector<uint8_t>(file.Text.begin(), file.Text.end()), replace);
        }))
      return result;
  result.Warnings.push_back(kSfzKeepsLessWarning);
  return result;
}

}  // namespace tolmira
