/*
 * Reads a dump of banks, voices and samples from memory or a file into TDumpContents. ReadDump and
 * ReadDumpFile both end in ReadFrom, which takes the layout from the header's counts: bank blocks
 * first, then voice blocks, then samples. A missing or unsuitable header refuses the file, while
 * later shortfalls leave a note and zero parameters. Sound and BankVoices then cut the loaded data
 * down to what can be played, so the raw parameters in Voices and Banks may still point outside
 * it.
 */
#include "voice/DumpContents.h"

#include <algorithm>
#include <climits>

#include "streams/FileStream.h"
#include "streams/LittleEndian.h"

namespace tolmira::fz {

namespace {

constexpr uint64_t kVoiceBlocksMax = (kMaxVoices + 3) / 4;
constexpr uint64_t kBankBlocksMax = 255;
// No dump reaches further than its largest parameter area and sample area.
constexpr uint64_t kMaxDumpBytes =
    (kBankBlocksMax + kVoiceBlocksMax) * kBlockSize + 2 * uint64_t{kMaxDumpSamples};

std::string Counted(const char* what, size_t index) {
  return std::string(what) + " " + std::to_string(index + 1);
}

// The bytes of [offset, offset + size) when the file holds all of them.
const uint8_t* Slice(const uint8_t* bytes, uint64_t held, uint64_t offset, uint64_t size) {
  // Comparing size with what is left after offset avoids the sum offset + size, which could wrap.
  return offset <= held && size <= held - offset ? bytes + offset : nullptr;
}

void NoteSamplesOutside(TDumpContents& c, size_t i) {
  const TVoiceParameters& p = c.Voices[i].Parameters;
  const std::string voice = Counted("Voice", i);
  if (p.GenEnd() < p.GenStart()) {
    c.Notes.push_back(voice + ": gen end " + std::to_string(p.GenEnd()) +
                      " lies before gen start " + std::to_string(p.GenStart()) +
                      ", so it sounds nothing");
    return;
  }
  const uint32_t furthest = std::max(p.WaveEnd(), p.GenEnd());
  if (furthest > c.Samples.size())
    c.Notes.push_back(voice + ": its samples run to " + std::to_string(furthest) + ", past the " +
                      std::to_string(c.Samples.size()) + " the file holds");
}

void NoteBankSlots(TDumpContents& c, size_t b) {
  const TBankParameters& bank = c.Banks[b];
  const std::string name = Counted("Bank", b);
  if (bank.VoiceCount() > kMaxVoices)
    c.Notes.push_back(name + ": " + std::to_string(bank.VoiceCount()) +
                      " voices declared, where a bank has room for 64");
  // A declared count above 64 has been noted by now; the tables have no slot beyond, and reading
  // one would throw.
  const size_t slots = std::min<size_t>(bank.VoiceCount(), kMaxVoices);
  for (size_t s = 0; s < slots; ++s)
    if (bank.VoiceNumber(s) >= c.Voices.size())
      c.Notes.push_back(name + ": slot " + std::to_string(s + 1) + " plays voice " +
                        std::to_string(bank.VoiceNumber(s) + 1) + ", and the dump holds " +
                        std::to_string(c.Voices.size()));
}

// bytes holds the file's first held bytes, all of them up to its end or to
// the furthest a dump reaches.
TDumpReading ReadFrom(const uint8_t* bytes, uint64_t held, uint64_t fileSize) {
  TDumpReading reading;
  const uint8_t* headerBytes = Slice(bytes, held, kHeaderOffset, kHeaderSize);
  if (headerBytes == nullptr) {
    reading.Refusal = "The file is too short to hold an FZ dump header";
    return reading;
  }
  const TFZHeader header = TFZHeader::FromBytes(headerBytes);
  if (!header.IsAudioDump()) {
    reading.Refusal = "The file is no FZ voice, bank or full dump";
    return reading;
  }
  if (header.VoiceCount > kMaxVoices) {
    reading.Refusal = "The dump declares " + std::to_string(header.VoiceCount) +
                      " voices, more than the 64 an FZ holds";
    return reading;
  }

  // From here the file is accepted: the returns above leave Contents empty and give a Refusal,
  // while what is missing below goes to Notes.
  TDumpContents& c = reading.Contents.emplace();
  c.Header = header;
  const uint64_t voiceArea = uint64_t{header.BankCount} * kBlockSize;
  const uint64_t voiceBlocks = (header.VoiceCount + 3) / 4;
  // With 1 bank and 5 voices the voice area starts at block 1 and takes 2 blocks, so the samples
  // start at block 3.
  const uint64_t sampleArea = voiceArea + voiceBlocks * kBlockSize;

  c.Banks.resize(header.BankCount);
  for (size_t b = 0; b < c.Banks.size(); ++b) {
    const uint8_t* block = Slice(bytes, held, b * kBlockSize, TBankParameters::kSize);
    if (block != nullptr)
      c.Banks[b] = TBankParameters::FromBytes(block);
    else
      c.Notes.push_back(Counted("Bank", b) + ": its parameters lie past the end of the file");
  }

  c.Voices.resize(header.VoiceCount);
  for (size_t i = 0; i < c.Voices.size(); ++i) {
    // Voice index 5 is the second slot of the second voice block.
    const uint64_t slot = voiceArea + (i / 4) * kBlockSize + (i % 4) * kVoiceSlotSize;
    const uint8_t* block = Slice(bytes, held, slot, kVoiceParameterSize);
    c.Voices[i].InFile = block != nullptr;
    if (block != nullptr)
      c.Voices[i].Parameters = TVoiceParameters::FromBytes(block);
    else
      c.Notes.push_back(Counted("Voice", i) + ": its parameters lie past the end of the file");
  }

  if (sampleArea < held) {
    // Counted from the file's size, not from held, which ReadDumpFile caps, so the note below can
    // tell how many samples were left out. The halving drops an odd last byte.
    const uint64_t inFile = (fileSize - sampleArea) / 2;
    const uint64_t count = std::min<uint64_t>({(held - sampleArea) / 2, inFile, kMaxDumpSamples});
    c.Samples.resize(count);
    const uint8_t* p = bytes + sampleArea;
    for (size_t s = 0; s < count; ++s, p += 2) c.Samples[s] = static_cast<int16_t>(GetU16(p));
    if (inFile > count)
      c.Notes.push_back("The file holds " + std::to_string(inFile - count) +
                        " samples more than a dump can count; they are left out");
  }

  // These checks compare with the loaded samples and the number of voices, so they run last. A
  // voice outside the file has only zero parameters and has its note already.
  for (size_t i = 0; i < c.Voices.size(); ++i)
    if (c.Voices[i].InFile) NoteSamplesOutside(c, i);
  for (size_t b = 0; b < c.Banks.size(); ++b) NoteBankSlots(c, b);
  return reading;
}

}  // namespace

TVoiceSound TDumpContents::Sound(size_t voice) const {
  TVoiceSound sound;
  if (voice >= Voices.size()) return sound;
  const TVoiceParameters& p = Voices[voice].Parameters;
  sound.Rate = p.Rate();
  sound.OriginalKey = p.OriginalKey();
  sound.LowestKey = p.LowestKey();
  sound.HighestKey = p.HighestKey();
  sound.Name = p.Name();

  const uint64_t start = p.GenStart();
  // A gen end before gen start is raised to it, giving an empty range; otherwise the iterators
  // passed to assign below could be reversed.
  const uint64_t end = std::max<uint64_t>(p.GenEnd(), start);
  const uint64_t from = std::min<uint64_t>(start, Samples.size());
  const uint64_t to = std::min<uint64_t>(end, Samples.size());
  sound.Cut = p.GenEnd() < start || to < end;
  sound.Samples.assign(Samples.begin() + static_cast<std::ptrdiff_t>(from),
                       Samples.begin() + static_cast<std::ptrdiff_t>(to));

  // A loop counts only where the samples are: one the file cuts off is left
  // out with those that leave the sound or have no length.
  const uint64_t sounding = start + sound.Samples.size();
  // With gen start 100, gen end 500 and 400 samples held, 300 samples sound and sounding is 400. A
  // loop [150, 400) is then kept as [50, 300), and [150, 450) is dropped.
  for (size_t i = 0; i < TVoiceParameters::kLoopCount; ++i) {
    const uint64_t loopStart = p.LoopStart(i);
    const uint64_t loopEnd = p.LoopEnd(i);
    if (loopStart < start || loopEnd <= loopStart || loopEnd > sounding) continue;
    const TVoiceLoop loop{i, static_cast<uint32_t>(loopStart - start),
                          static_cast<uint32_t>(loopEnd - start)};
    sound.Loops.push_back(loop);
    // SustainLoop stays empty when the number names a loop skipped above or none of the eight.
    if (i == p.SustainLoopNumber()) sound.SustainLoop = loop;
  }
  return sound;
}

std::vector<TBankVoice> TDumpContents::BankVoices(size_t bank) const {
  std::vector<TBankVoice> voices;
  if (bank >= Banks.size()) return voices;
  const TBankParameters& b = Banks[bank];
  const size_t slots = std::min<size_t>(b.VoiceCount(), kMaxVoices);
  for (size_t s = 0; s < slots; ++s)
    if (b.VoiceNumber(s) < Voices.size()) voices.push_back({s, b.VoiceNumber(s), b.Zone(s)});
  return voices;
}

TDumpReading ReadDump(const uint8_t* bytes, size_t size) { return ReadFrom(bytes, size, size); }

TDumpReading ReadDumpFile(const std::string& path) {
  TFileStream file(path, TFileMode::OpenRead);
  uint64_t fileSize = static_cast<uint64_t>(file.Size());
  // The buffer is capped so that a huge file costs no more memory than the largest dump; fileSize
  // keeps the real size for the count of omitted samples.
  std::vector<uint8_t> bytes(std::min(fileSize, kMaxDumpBytes));
  for (size_t done = 0; done < bytes.size();) {
    const int piece = static_cast<int>(std::min<size_t>(bytes.size() - done, INT_MAX));
    const int n = file.Read(bytes.data() + done, piece);
    if (n <= 0 && file.LastError() != 0)
      throw ECoreError(TCoreErrorKind::File,
                       FileErrorText("Cannot read file", path, file.LastError()));
    // A file cut while it is read ends where the reading ended.
    if (n <= 0) {
      // Shrinking the buffer to done ends the loop, and fileSize follows so that ReadFrom counts
      // nothing that was not read.
      bytes.resize(done);
      fileSize = done;
    }
    done += static_cast<size_t>(std::max(n, 0));
  }
  return ReadFrom(bytes.data(), bytes.size(), fileSize);
}

}  // namespace tolmira::fz
