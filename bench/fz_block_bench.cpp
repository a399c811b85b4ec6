// The engine's own work per 64-byte data block, against the time the block
// takes on the cable: 136 bytes of 10 bits at 31250 baud are 43.52 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "FZSampler.h"
#include "fz/FZDump.h"
#include "fz/FZMessages.h"

namespace {

using tolmira::TFZDump;
namespace fz = tolmira::fz;
namespace fs = std::filesystem;

constexpr const char* kCableLabel = "cable: 43.52 ms per block";
constexpr int kBlocksPerFile = 16384;  // 1 MiB, then the transfer starts again

// The fixed seed gives the same bytes on every run, so timings can be compared from one run to the
// next. The cast keeps the low 8 bits of each random number.
fz::TBytes RandomBlockData(unsigned seed) {
  std::mt19937 random(seed);
  fz::TBytes data(fz::kBlockDataSize);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  return data;
}

// Call it after the timing loop, when iterations() holds the full count. The two flags together
// turn the count into time divided by iterations: 1000 blocks in 0.002 s show as 2 microseconds.
// This holds only while each iteration handles exactly one block.
void ReportPerBlock(benchmark::State& state) {
  state.counters["per_block"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(kCableLabel);
}

// Owns a temporary folder for one benchmark. The benchmarks declare it before their engine, so it
// is destroyed after the engine and the folder goes last.
class Scratch {
 public:
  Scratch() {
    path_ =
        fs::temp_directory_path() / ("fz_block_bench_" + std::to_string(std::random_device{}()));
    fs::create_directories(path_);
  }
  ~Scratch() {
    // With an error code remove_all reports a failure there instead of throwing, which a
    // destructor must not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

void BM_EncodeDataBlock(benchmark::State& state) {
  const fz::TBytes data = RandomBlockData(1);
  fz::TDataBlockMessage message;
  for (auto _ : state) {
    fz::EncodeDataBlock(3, data.data(), message);
    benchmark::DoNotOptimize(message);
  }
  ReportPerBlock(state);
}
BENCHMARK(BM_EncodeDataBlock);

void BM_CheckAndDecodeDataBlock(benchmark::State& state) {
  const auto message = fz::EncodeDataBlock(3, RandomBlockData(2).data());
  uint8_t out[fz::kBlockDataSize];
  for (auto _ : state) {
    // The verdict does not decide whether to decode, so each iteration pays for both the check and
    // the decoding.
    bool intact = fz::DataBlockIntact(message.data());
    fz::DecodeDataBlock(message.data(), out);
    benchmark::DoNotOptimize(intact);
    benchmark::DoNotOptimize(out);
  }
  ReportPerBlock(state);
}
BENCHMARK(BM_CheckAndDecodeDataBlock);

// One received data block through the engine: recognise, check, decode,
// write to the file, answer.
void BM_ReceiveBlock(benchmark::State& state) {
  Scratch scratch;
  const auto block = fz::EncodeDataBlock(0, RandomBlockData(3).data());
  const auto header = fz::BuildDumpHeader(0, fz::dkVoice, 0, 1, 2, fz::kNoPosition);
  std::unique_ptr<TFZDump> engine;
  int written = 0;
  // Every transfer gets a new engine, and the dump header has to go in before the first data
  // block. The answers are dropped in OnSendSysEx, so no MIDI output is timed.
  const auto start = [&] {
    engine = std::make_unique<TFZDump>();
    engine->OnSendSysEx = [](const uint8_t* data, int32_t) { benchmark::DoNotOptimize(data); };
    engine->SetFolder(scratch.Path().string());
    engine->StartReceive();
    engine->ProcessSysEx(header.data(), static_cast<int32_t>(header.size()));
    written = 0;
  };
  start();
  for (auto _ : state) {
    engine->ProcessSysEx(block.data(), static_cast<int32_t>(block.size()));
    if (++written == kBlocksPerFile) {
      state.PauseTiming();
      // Halt comes before the removal, and the file name is asked of the old engine before start()
      // replaces it. All of this runs with the clock stopped.
      engine->Halt();
      fs::remove(engine->DumpFileName());
      start();
      state.ResumeTiming();
    }
  }
  ReportPerBlock(state);
}
BENCHMARK(BM_ReceiveBlock);

// One acknowledge through the engine while sending: read 64 bytes of the
// file, encode, send.
void BM_SendBlock(benchmark::State& state) {
  Scratch scratch;
  const fs::path file = scratch.Path() / "big.fzf";
  {
    // The inner scope frees the 1 MiB image (16384 blocks of 64 bytes) before timing begins.
    const fz::TBytes image =
        tolmira::sim::MakeDumpImage(0, 1, 64, 1000, kBlocksPerFile * fz::kBlockDataSize);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
  }
  const auto ack = fz::BuildShortMessage(0, fz::cmAcknowledge);
  std::unique_ptr<TFZDump> engine;
  bool done = false;
  const auto start = [&] {
    engine = std::make_unique<TFZDump>();
    engine->OnSendSysEx = [](const uint8_t* data, int32_t) { benchmark::DoNotOptimize(data); };
    engine->OnDumpDone = [&](bool) { done = true; };
    engine->LoadFile(file.string());
    engine->StartSend();
    engine->ProcessSysEx(ack.data(),
                         static_cast<int32_t>(ack.size()));  // the dump header's answer: block 1
    done = false;
  };
  start();
  for (auto _ : state) {
    engine->ProcessSysEx(ack.data(), static_cast<int32_t>(ack.size()));
    // Once OnDumpDone has set the flag, a new engine loads the file again off the clock, so the
    // timed acknowledges fall within a running dump.
    if (done) {
      state.PauseTiming();
      start();
      state.ResumeTiming();
    }
  }
  ReportPerBlock(state);
}
BENCHMARK(BM_SendBlock);

}  // namespace
