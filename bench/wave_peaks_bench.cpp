// The picture of a sound in the Properties box: its peaks, read from a
// ten-minute stereo MP3 in one pass, as the box reads them in its thread.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "audio/Audio.h"
#include "audio/WavePeaks.h"

namespace {

namespace fs = std::filesystem;

constexpr int kColumns = 360;

class TenMinuteMp3 {
 public:
  // The MP3 is made by running ffmpeg through the shell, with the path in single quotes. A missing
  // ffmpeg also gives a status other than 0, so made_ stays false.
  TenMinuteMp3() {
    folder_ =
        fs::temp_directory_path() / ("wave_peaks_bench_" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
    path_ = (folder_ / "ten-minutes.mp3").string();
    const std::string command =
        "ffmpeg -loglevel error -f lavfi -i 'sine=frequency=440:duration=600' -ac 2 -ar 44100 "
        "-b:a 128k '" +
        path_ + "'";
    made_ = std::system(command.c_str()) == 0;
  }
  ~TenMinuteMp3() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  bool Made() const { return made_; }
  const std::string& Path() const { return path_; }

 private:
  fs::path folder_;
  std::string path_;
  bool made_ = false;
};

void BM_PeaksOfATenMinuteMp3(benchmark::State& state) {
  // Being static, the file is encoded once however often the library calls this function, outside
  // the timed loop, and is removed at program exit.
  static const TenMinuteMp3 file;
  if (!file.Made()) {
    state.SkipWithError("ffmpeg could not make the MP3");
    return;
  }
  for (auto _ : state) {
    // A new source each time makes opening the file part of the figure.
    tolmira::TAudio32 source;
    source.Open(file.Path(), nullptr);
    const std::vector<tolmira::TPeak> peaks = tolmira::TWavePeaks(kColumns).Read(source);
    benchmark::DoNotOptimize(peaks.data());
    if (peaks.size() != kColumns) state.SkipWithError("fewer peaks than columns");
  }
}
// The count is fixed at three passes, in place of the library's own choice by running time.
BENCHMARK(BM_PeaksOfATenMinuteMp3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
