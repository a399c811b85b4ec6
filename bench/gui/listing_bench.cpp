// How long the main window takes from the selection of a folder to the filled
// file list, for a folder of 10,000 files of which a third are audio files.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <fstream>

#include "Application.h"
#include "MainWindow.h"

namespace {

constexpr int kFiles = 10000;

// Every third file is an audio file, in turns .wav, .fzv, .mp3, .fzb.
void MakeFolder(const QString& folder) {
  const char* audio[] = {".wav", ".fzv", ".mp3", ".fzb"};
  for (int i = 0; i < kFiles; ++i) {
    const std::string name =
        "file" + std::to_string(i) + (i % 3 == 0 ? audio[(i / 3) % 4] : ".txt");
    std::ofstream(QDir(folder).filePath(QString::fromStdString(name)).toStdString()) << "x";
  }
}

struct TBench {
  QTemporaryDir big, empty;
  tolmira::TMainWindow window;
  QTreeWidget* files = nullptr;
  TBench() {
    MakeFolder(big.path());
    files = window.findChild<QTreeWidget*>("lvFiles");
    window.show();
  }
};

TBench& Bench() {
  static TBench bench;
  return bench;
}

void Select(benchmark::State& state, const QString& folder) {
  if (!Bench().window.SelectFolder(folder.toStdString())) state.SkipWithError("no folder");
}

// From the selection of the big folder to the filled list, and drawn on the
// screen when asked.
void ListBigFolder(benchmark::State& state, bool draw) {
  TBench& bench = Bench();
  for (auto _ : state) {
    state.PauseTiming();
    Select(state, bench.empty.path());
    QCoreApplication::processEvents();
    state.ResumeTiming();
    Select(state, bench.big.path());
    if (draw) bench.files->viewport()->repaint();
  }
  state.counters["rows"] = bench.files->topLevelItemCount();
}

void BM_ListFolderOf10000Files(benchmark::State& state) { ListBigFolder(state, false); }
BENCHMARK(BM_ListFolderOf10000Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ListAndDrawFolderOf10000Files(benchmark::State& state) { ListBigFolder(state, true); }
BENCHMARK(BM_ListAndDrawFolderOf10000Files)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  tolmira::TApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
