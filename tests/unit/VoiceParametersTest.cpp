/*
 * Checks the sampler's voice and bank parameter blocks byte by byte against fixed offsets. The
 * layout tests load a block with a counting pattern, change it through an accessor and compare the
 * raw bytes, so the field and its untouched neighbours are both covered. Getters and setters alone
 * could agree on a wrong layout, which is why the offsets are spelled out again here. The voice
 * defaults are also compared with a file that TFZStream writes, and several refusal tests keep a
 * copy of the block to show that a rejected call changes nothing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "TestSupport.h"
#include "VoiceFixtures.h"
#include "streams/FZStream.h"
#include "streams/LittleEndian.h"
#include "streams/VoiceParameters.h"
#include "voice/BankParameters.h"

namespace tolmira::fz {
namespace {

using testsupport::Bytes;
using testsupport::ReadFile;
using testsupport::TempDir;

// Bytes 0, 1, 2, ... so a field read from the wrong offset shows.
template <size_t N>
std::array<uint8_t, N> Counting() {
  std::array<uint8_t, N> bytes;
  // The values wrap after 255, so in the longer bank block two offsets 0x100 apart hold the same
  // byte. The byte-by-byte check after a write tells those apart.
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

uint64_t LittleEndianAt(const uint8_t* bytes, size_t offset, size_t width) {
  uint64_t v = 0;
  // Goes from the highest byte down so that the lowest offset ends in the low bits: with the
  // counting pattern, offset 4 and width 4 give 0x07060504.
  for (size_t i = width; i-- > 0;) v = (v << 8) | bytes[offset + i];
  return v;
}

uint32_t AddressAt(const TVoiceParameters& p, size_t offset) {
  return GetU32(p.Bytes().data() + offset);
}

// --- voice parameters ------------------------------------------------------

// Each accessor reads and writes its own bytes, little-endian, and no others.
TEST(VoiceParameters, EveryFieldLiesAtItsOffsetInLittleEndian) {
  using P = TVoiceParameters;
  struct Case {
    const char* name;
    size_t offset, width;
    std::function<void(P&, uint32_t)> set;
    std::function<uint32_t(const P&)> get;
  };
  const auto u8 = [](uint32_t v) { return static_cast<uint8_t>(v); };
  std::vector<Case> cases = {
      {"wave start", 0x00, 4, &P::SetWaveStart, &P::WaveStart},
      {"wave end", 0x04, 4, &P::SetWaveEnd, &P::WaveEnd},
      {"gen start", 0x08, 4, &P::SetGenStart, &P::GenStart},
      {"gen end", 0x0C, 4, &P::SetGenEnd, &P::GenEnd},
      {"loop mode", 0x10, 2, [](P& p, uint32_t v) { p.SetLoopMode(static_cast<uint16_t>(v)); },
       &P::LoopMode},
      {"sustain loop", 0x12, 1, [&](P& p, uint32_t v) { p.SetSustainLoopNumber(u8(v)); },
       &P::SustainLoopNumber},
      {"end loop", 0x13, 1, [&](P& p, uint32_t v) { p.SetEndLoopNumber(u8(v)); },
       &P::EndLoopNumber},
      {"highest key", 0xAE, 1, [&](P& p, uint32_t v) { p.SetHighestKey(u8(v)); }, &P::HighestKey},
      {"lowest key", 0xAF, 1, [&](P& p, uint32_t v) { p.SetLowestKey(u8(v)); }, &P::LowestKey},
      {"original key", 0xB0, 1, [&](P& p, uint32_t v) { p.SetOriginalKey(u8(v)); },
       &P::OriginalKey},
      {"rate code", 0xB1, 1, [&](P& p, uint32_t v) { p.SetRateCode(u8(v)); }, &P::RateCode},
  };
  // First, middle and last loop. The last start lies at 0x14 + 28 = 0x30, right before the loop
  // ends begin at 0x34, and the last end at 0x50 closes the table at 0x54.
  for (size_t i : {size_t{0}, size_t{3}, size_t{7}}) {
    cases.push_back({"loop start", 0x14 + 4 * i, 4, [i](P& p, uint32_t v) { p.SetLoopStart(i, v); },
                     [i](const P& p) { return p.LoopStart(i); }});
    cases.push_back({"loop end", 0x34 + 4 * i, 4, [i](P& p, uint32_t v) { p.SetLoopEnd(i, v); },
                     [i](const P& p) { return p.LoopEnd(i); }});
  }
  const auto original = Counting<kVoiceParameterSize>();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.offset));
    P p = P::FromBytes(original.data());
    EXPECT_EQ(c.get(p), LittleEndianAt(original.data(), c.offset, c.width));
    // The value is cut to the field's width so it survives the narrowing in the setter: four bytes
    // take 0xA1B2C3D4, two take 0xA1B2, one takes 0xA1.
    const uint32_t value = static_cast<uint32_t>(0xA1B2C3D4ull >> (8 * (4 - c.width)));
    c.set(p, value);
    EXPECT_EQ(c.get(p), value);
    // Walks the whole block, so a setter that writes too wide or in the wrong byte order fails
    // too. For the loop mode, byte 0x10 must become 0xB2 and byte 0x11 must become 0xA1.
    for (size_t b = 0; b < kVoiceParameterSize; ++b) {
      const bool inField = b >= c.offset && b < c.offset + c.width;
      const uint8_t expected =
          inField ? static_cast<uint8_t>(value >> (8 * (b - c.offset))) : original[b];
      EXPECT_EQ(p.Bytes()[b], expected) << "byte " << b;
    }
  }
}

TEST(VoiceParameters, KeepsEveryByteItWasGiven) {
  const auto bytes = Counting<kVoiceParameterSize>();
  EXPECT_EQ(TVoiceParameters::FromBytes(bytes.data()).Bytes(), bytes);
}

TEST(VoiceParameters, LoopOutsideTheEightIsRefused) {
  TVoiceParameters p;
  EXPECT_THROW(p.LoopStart(8), std::out_of_range);
  EXPECT_THROW(p.SetLoopEnd(8, 1), std::out_of_range);
  EXPECT_EQ(p, TVoiceParameters());
}

TEST(VoiceParameters, RateCodeGivesTheSamplersRateAndNoneForOthers) {
  struct Case {
    uint8_t code;
    uint32_t rate;
  };
  // The rate halves from code 0 to 1 and again from 1 to 2. A code beyond them yields 0 and no
  // error, so callers must expect a rate of 0.
  for (Case c : {Case{0, 36000}, {1, 18000}, {2, 9000}, {3, 0}, {255, 0}}) {
    TVoiceParameters p;
    p.SetRateCode(c.code);
    EXPECT_EQ(p.Rate(), c.rate) << int{c.code};
  }
}

TEST(VoiceParameters, NameDropsTrailingBlanksAndZerosAndShowsOtherBytesAsUnderscores) {
  struct Case {
    TNameField field;
    const char* shown;
  };
  const auto with = [](std::string text, size_t at, uint8_t byte) {
    TNameField f = Field(text);
    f[at] = byte;
    return f;
  };
  // Only blanks and zeros at the end are cut. A leading blank stays, and a zero between letters is
  // shown like an unprintable byte: A, 0, B gives A_B. The 0xC4 at the end of HORN isn't trimmed
  // but becomes an underscore.
  for (const Case& c : {Case{Field("PIANO C4      "), "PIANO C4"},
                        {Field("STRINGS 1   "), "STRINGS 1"},
                        {Field("ABCDEFGHIJKLMN"), "ABCDEFGHIJKLMN"},
                        {Field(" LEAD"), " LEAD"},
                        {with("A B", 1, 0), "A_B"},
                        {with("BELL", 2, 0x07), "BE_L"},
                        {with("HORN", 3, 0xC4), "HOR_"},
                        {Field("              "), ""},
                        {TNameField{}, ""}}) {
    TVoiceParameters p;
    p.SetNameField(c.field);
    EXPECT_EQ(p.Name(), c.shown);
    EXPECT_EQ(p.NameField(), c.field);
    EXPECT_TRUE(std::equal(c.field.begin(), c.field.end(), p.Bytes().begin() + 0xB2)) << c.shown;
  }
}

TEST(VoiceParameters, SampleCountSoundsTheWholeWaveWithLoopsOfLengthZeroAtItsEnd) {
  TVoiceParameters p = TVoiceParameters::New(0);
  p.SetSampleCount(1000);
  EXPECT_EQ(p.WaveStart(), 0u);
  EXPECT_EQ(p.WaveEnd(), 1000u);
  EXPECT_EQ(p.GenStart(), 0u);
  EXPECT_EQ(p.GenEnd(), 1000u);
  // All loops start and end at 1000, one past the last sample number 999, so none of them covers a
  // sample.
  for (size_t i = 0; i < TVoiceParameters::kLoopCount; ++i) {
    EXPECT_EQ(p.LoopStart(i), 1000u) << i;
    EXPECT_EQ(p.LoopEnd(i), 1000u) << i;
  }
  // Set to other loops first, to show that SetSustainLoop fills loop 0 and also points both loop
  // numbers back to it.
  p.SetSustainLoopNumber(5);
  p.SetEndLoopNumber(6);
  p.SetSustainLoop(200, 900);
  EXPECT_EQ(p.LoopStart(0), 200u);
  EXPECT_EQ(p.LoopEnd(0), 900u);
  EXPECT_EQ(p.SustainLoopNumber(), 0);
  EXPECT_EQ(p.EndLoopNumber(), 0);
}

// The program's voice writer is the reference for every field but the
// addresses and the name, which depend on the samples and the file.
TEST(VoiceParameters, NewVoiceHoldsWhatTheVoiceWriterWrites) {
  TempDir dir;
  struct Case {
    uint32_t rate;
    uint8_t code;
  };
  for (Case c : {Case{36000, 0}, {18000, 1}, {9000, 2}}) {
    SCOPED_TRACE(c.rate);
    const std::string path = dir.File("new.fzv");
    {
      const tWAVEFORMATEX format = MakePcmFormat(1, c.rate, 16);
      TFZStream written(path, &format);
      const Bytes samples(200, 0x11);
      ASSERT_EQ(written.Write(samples.data(), static_cast<int>(samples.size())), 200);
    }
    const Bytes file = ReadFile(path);
    const TVoiceParameters fresh = TVoiceParameters::New(c.code);
    for (size_t b = 0; b < kVoiceParameterSize; ++b) {
      // Skips the wave and gen addresses below 0x10 and the loop table from 0x14 to 0x53. The four
      // bytes between them, loop mode and loop numbers, are still compared.
      const bool address = b < 0x10 || (b >= 0x14 && b < 0x54);
      const bool name = b >= 0xB2;
      if (address || name) continue;
      EXPECT_EQ(fresh.Bytes()[b], file[b]) << "byte " << b;
    }
    EXPECT_EQ(fresh.LoopMode(), 471);
    EXPECT_EQ(fresh.Rate(), c.rate);
  }
}

TEST(VoiceParameters, NewVoiceHasNoSamplesAndABlankName) {
  const TVoiceParameters p = TVoiceParameters::New(1);
  EXPECT_TRUE(
      std::all_of(p.Bytes().begin(), p.Bytes().begin() + 0x10, [](uint8_t b) { return b == 0; }));
  for (size_t i = 0; i < TVoiceParameters::kLoopCount; ++i) {
    EXPECT_EQ(p.LoopStart(i), 0u);
    EXPECT_EQ(p.LoopEnd(i), 0u);
  }
  EXPECT_EQ(p.NameField(), Field("            "));
  EXPECT_EQ(p.Name(), "");
  EXPECT_EQ(p.HighestKey(), 96);
  EXPECT_EQ(p.LowestKey(), 36);
  EXPECT_EQ(p.OriginalKey(), 72);
}

// Twenty addresses: wave, gen, eight loop starts, eight loop ends.
TEST(VoiceParameters, MoveAddressesMovesEveryAddressAndNothingElse) {
  const auto original = Counting<kVoiceParameterSize>();
  const TVoiceParameters before = TVoiceParameters::FromBytes(original.data());
  // The pattern's lowest address is wave start, 0x03020100, so the negative delta takes it exactly
  // to 0, the lowest value allowed.
  for (int64_t delta : {int64_t{5000}, int64_t{-0x03020100}, int64_t{0}}) {
    SCOPED_TRACE(delta);
    TVoiceParameters p = before;
    ASSERT_TRUE(p.MoveAddresses(delta));
    for (size_t offset = 0; offset < 0x54; offset += 4) {
      // The word at 0x10 holds the loop mode and loop numbers, not an address. That leaves 21 - 1
      // = 20 words to move.
      if (offset == 0x10) continue;
      EXPECT_EQ(int64_t{AddressAt(p, offset)}, int64_t{AddressAt(before, offset)} + delta)
          << offset;
    }
    EXPECT_TRUE(
        std::equal(p.Bytes().begin() + 0x10, p.Bytes().begin() + 0x14, original.begin() + 0x10));
    EXPECT_TRUE(std::equal(p.Bytes().begin() + 0x54, p.Bytes().end(), original.begin() + 0x54));
  }
}

TEST(VoiceParameters, MoveAddressesOutOfTheirRangeMovesNothing) {
  TVoiceParameters p = TVoiceParameters::New(0);
  p.SetSampleCount(100);
  // With gen start at 10, wave start is the only address that can't go down by one; it alone must
  // hold back the other nineteen.
  p.SetGenStart(10);
  const TVoiceParameters before = p;
  EXPECT_FALSE(p.MoveAddresses(-1));  // wave start 0 would be -1
  EXPECT_EQ(p, before);
  // UINT32_MAX - 5 leaves room for exactly 5: a move by 6 is refused for this one loop end
  // although the other addresses have room, and a move by 5 lands on the maximum.
  p.SetLoopEnd(7, UINT32_MAX - 5);
  const TVoiceParameters nearTheTop = p;
  EXPECT_FALSE(p.MoveAddresses(6));
  EXPECT_EQ(p, nearTheTop);
  EXPECT_TRUE(p.MoveAddresses(5));
  EXPECT_EQ(p.LoopEnd(7), UINT32_MAX);
}

// --- bank parameters -------------------------------------------------------

TEST(BankParameters, EverySlotFieldLiesInItsTable) {
  using B = TBankParameters;
  struct Case {
    const char* name;
    // A slot's byte is at table + slot. Tables are 0x40 apart with 64 slots, so slot 63 of the
    // highest keys at 0x041 touches slot 0 of the lowest keys at 0x042.
    size_t table;
    std::function<void(B&, size_t, uint8_t)> set;
    std::function<uint8_t(const B&, size_t)> get;
  };
  const Case cases[] = {
      {"highest key", 0x002, &B::SetHighestKey, &B::HighestKey},
      {"lowest key", 0x042, &B::SetLowestKey, &B::LowestKey},
      {"highest velocity", 0x082, &B::SetHighestVelocity, &B::HighestVelocity},
      {"lowest velocity", 0x0C2, &B::SetLowestVelocity, &B::LowestVelocity},
      {"original key", 0x102, &B::SetOriginalKey, &B::OriginalKey},
      {"MIDI channel", 0x142, &B::SetMidiChannel, &B::MidiChannel},
      {"output", 0x182, &B::SetOutput, &B::Output},
      {"level", 0x1C2, &B::SetLevel, &B::Level},
  };
  const auto original = Counting<B::kSize>();
  for (const Case& c : cases) {
    for (size_t slot : {size_t{0}, size_t{17}, size_t{63}}) {
      SCOPED_TRACE(std::string(c.name) + ", slot " + std::to_string(slot));
      B bank = B::FromBytes(original.data());
      EXPECT_EQ(c.get(bank, slot), original[c.table + slot]);
      c.set(bank, slot, 0xE7);
      EXPECT_EQ(c.get(bank, slot), 0xE7);
      for (size_t b = 0; b < B::kSize; ++b)
        EXPECT_EQ(bank.Bytes()[b], b == c.table + slot ? 0xE7 : original[b]) << "byte " << b;
    }
  }
}

TEST(BankParameters, VoiceCountAndVoiceNumbersAreLittleEndianWords) {
  TBankParameters bank;
  bank.SetVoiceCount(0x0102);
  bank.SetVoiceNumber(0, 0x0304);
  // Voice numbers take two bytes each: slot 63 lies at 0x202 + 2 * 63 = 0x280 and ends right
  // before the name at 0x282.
  bank.SetVoiceNumber(63, 0x0506);
  const auto& b = bank.Bytes();
  EXPECT_EQ(b[0x000], 0x02);
  EXPECT_EQ(b[0x001], 0x01);
  EXPECT_EQ(b[0x202], 0x04);
  EXPECT_EQ(b[0x203], 0x03);
  EXPECT_EQ(b[0x280], 0x06);
  EXPECT_EQ(b[0x281], 0x05);
  EXPECT_EQ(bank.VoiceCount(), 0x0102);
  EXPECT_EQ(bank.VoiceNumber(63), 0x0506);
  EXPECT_THROW(bank.VoiceNumber(64), std::out_of_range);
  EXPECT_THROW(bank.SetHighestKey(64, 1), std::out_of_range);
}

TEST(BankParameters, KeepsEveryByteAndItsNameAt0x282) {
  const auto bytes = Counting<TBankParameters::kSize>();
  TBankParameters bank = TBankParameters::FromBytes(bytes.data());
  EXPECT_EQ(bank.Bytes(), bytes);
  bank.SetNameField(Field("DRUM KIT    "));
  EXPECT_EQ(bank.Name(), "DRUM KIT");
  // The 14 name bytes run from 0x282 to 0x28F. The 12 characters given are filled up with zeros,
  // and the bytes on either side must keep their pattern.
  EXPECT_EQ(bank.Bytes()[0x281], bytes[0x281]);
  EXPECT_EQ(bank.Bytes()[0x282], 'D');
  EXPECT_EQ(bank.Bytes()[0x28F], 0);
  EXPECT_EQ(bank.Bytes()[0x290], bytes[0x290]);
}

TEST(BankParameters, NewBankIsZeroButForABlankNameAndTheCommonEffects) {
  const TBankParameters bank = TBankParameters::New();
  Bytes expected(TBankParameters::kSize, 0);
  std::fill_n(expected.begin() + 0x282, 12, ' ');
  const Bytes effects = {0x18, 0, 0,    0x40, 0, 0, 0, 0, 0, 0, 0, 0,
                         0,    0, 0x40, 0,    0, 0, 0, 0, 0, 0, 0, 0};
  std::copy(effects.begin(), effects.end(), expected.begin() + 0x3C0);
  for (size_t b = 0; b < TBankParameters::kSize; ++b)
    EXPECT_EQ(bank.Bytes()[b], expected[b]) << "byte " << b;
}

TEST(BankParameters, AddedVoicesTakeTheNextSlotsWithTheCommonChannelOutputAndLevel) {
  TBankParameters bank = TBankParameters::New();
  const TKeyZone low{24, 59, 1, 127, 48};
  const TKeyZone high{60, 108, 64, 100, 72};
  ASSERT_TRUE(bank.AddVoice(low));
  ASSERT_TRUE(bank.AddVoice(high));
  EXPECT_EQ(bank.VoiceCount(), 2);
  EXPECT_EQ(bank.Zone(0), low);
  EXPECT_EQ(bank.Zone(1), high);
  for (size_t slot : {0, 1}) {
    EXPECT_EQ(bank.VoiceNumber(slot), slot);
    EXPECT_EQ(bank.MidiChannel(slot), 0);
    EXPECT_EQ(bank.Output(slot), 0xFF);
    EXPECT_EQ(bank.Level(slot), 0);
  }
  // Steps through the eight byte tables. Slots 2 to 63 must still be zero, so the 0xFF output is
  // given to a slot only when a voice is added.
  for (size_t table = 0x002; table < 0x202; table += 0x40)
    for (size_t slot = 2; slot < 64; ++slot) EXPECT_EQ(bank.Bytes()[table + slot], 0);
  for (size_t b = 0x202 + 4; b < 0x282; ++b) EXPECT_EQ(bank.Bytes()[b], 0);
}

TEST(BankParameters, SixtyFifthVoiceIsRefused) {
  TBankParameters bank;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(bank.AddVoice({}));
  const TBankParameters full = bank;
  EXPECT_FALSE(bank.AddVoice({}));
  EXPECT_EQ(bank, full);
  TBankParameters overcounted;
  // A block can carry a count above the 64 slots, so a full bank has to be recognised by 64 or
  // more, not by exactly 64.
  overcounted.SetVoiceCount(70);
  EXPECT_FALSE(overcounted.AddVoice({}));
}

}  // namespace
}  // namespace tolmira::fz
