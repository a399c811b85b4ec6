// Arbitrary System Exclusive input to the dump engine, sending and receiving,
// with the simulated sampler answering on the other end.
//
// Input: one mode byte (bit 0: receive, else send; bits 4 to 7: channel),
// then messages, each a length byte, a flag byte and that many bytes. Flags:
// bit 0 puts the Casio prefix and a channel byte (bits 4 to 7) in front,
// bit 1 mends the checksum of a data block, bit 2 appends F7.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "FZSampler.h"
#include "TempDir.h"
#include "fz/FZDump.h"
#include "fz/FZMessages.h"

namespace {

using tolmira::fz::TBytes;
namespace fs = std::filesystem;

struct Scratch {
  testsupport::TempDir root{"fuzz-sysex", testsupport::TempDir::Storage::Memory};
  fs::path sendFile;
  fs::path inbox;
  TBytes image;

  Scratch() {
    sendFile = root.Path() / "send.fzv";
    inbox = root.Path() / "in";
    fs::create_directory(inbox);
    image = tolmira::sim::MakeDumpImage(1, 0, 1, 2, 2048);
    Write(sendFile, image);
  }
  static void Write(const fs::path& path, const TBytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
  }
  static TBytes Read(const fs::path& path) {
    tolmira::TFileStream file(path.string(), tolmira::TFileMode::OpenRead);
    TBytes bytes(static_cast<size_t>(file.Size()));
    file.Read(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

std::vector<TBytes> SplitMessages(const uint8_t* data, size_t size) {
  std::vector<TBytes> messages;
  size_t pos = 0;
  while (size - pos >= 2) {
    const size_t length = data[pos];
    const uint8_t flags = data[pos + 1];
    pos += 2;
    const size_t take = length > size - pos ? size - pos : length;
    TBytes m(data + pos, data + pos + take);
    if (flags & 1) m.insert(m.begin(), {0xF0, 0x44, 0x02, 0x00, uint8_t(0x70 | (flags >> 4))});
    pos += take;
    if ((flags & 2) && m.size() > tolmira::fz::kChecksumOffset) {
      uint8_t sum = 0;
      for (size_t i = 6; i < tolmira::fz::kChecksumOffset; ++i) sum = uint8_t(sum + m[i]);
      m[tolmira::fz::kChecksumOffset] = uint8_t((256 - sum) % 128);
    }
    if (flags & 4) m.push_back(0xF7);
    messages.push_back(std::move(m));
  }
  return messages;
}

// An exact copy on the heap, so a read past the message is caught.
void Feed(tolmira::TFZDump& engine, const TBytes& m) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[m.size() + (m.empty() ? 1 : 0)]);
  std::copy(m.begin(), m.end(), copy.get());
  engine.ProcessSysEx(copy.get(), static_cast<int32_t>(m.size()));
}

// "FZ_" and eight hex digits, then a dump kind's extension, whole or partial,
// or none for a kind without one. No temporary file is left behind.
bool OurDumpName(const std::string& name) {
  static const std::regex pattern("FZ_[0-9A-F]{8}(\\.partial)?(\\.fzf|\\.fzv|\\.fzb|\\.fze)?");
  return std::regex_match(name, pattern);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Scratch& scratch = TheScratch();
  const bool receive = data[0] & 1;
  const auto channel = static_cast<uint8_t>(data[0] >> 4);

  tolmira::TFZDump engine;
  tolmira::sim::TFZSampler sampler(channel);
  std::deque<TBytes> toSampler;
  int doneCalls = 0;
  engine.OnSendSysEx = [&](const uint8_t* d, int32_t n) {
    if (n <= 0) std::abort();
    toSampler.emplace_back(d, d + n);
  };
  engine.OnDumpDone = [&](bool) {
    if (++doneCalls > 1) std::abort();  // once per transfer
  };
  engine.OnDumpError = [](const std::string&) {};
  engine.SetChannel(static_cast<uint8_t>(channel + 1));

  if (receive) {
    engine.SetFolder(scratch.inbox.string());
    engine.StartReceive();
  } else {
    if (!engine.LoadFile(scratch.sendFile.string())) std::abort();
    engine.StartSend();
  }
  int steps = 0;
  for (const TBytes& m : SplitMessages(data + 1, size - 1)) {
    Feed(engine, m);
    for (const TBytes& answer : sampler.Feed(m)) Feed(engine, answer);
    while (!toSampler.empty() && ++steps < 4096) {
      const TBytes out = toSampler.front();
      toSampler.pop_front();
      for (const TBytes& answer : sampler.Feed(out)) Feed(engine, answer);
    }
    toSampler.clear();
  }
  engine.Halt();

  if (Scratch::Read(scratch.sendFile) != scratch.image) std::abort();  // never written
  // Whatever the sampler says, only our own names appear, and only in the inbox.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scratch.root.Path(), ec))
    if (entry.path() != scratch.sendFile && entry.path() != scratch.inbox) std::abort();
  for (const auto& entry : fs::directory_iterator(scratch.inbox, ec)) {
    if (!OurDumpName(entry.path().filename().string())) std::abort();
    fs::remove(entry.path(), ec);
  }
  return 0;
}
