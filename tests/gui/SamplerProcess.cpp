/*
 * Runs the sampler program as a child process for a test and finds its MIDI ports in the device
 * lists. The constructor waits for its "ready" line and then for both ports; after that, tests
 * follow its reports and prompt it through standard input.
 */
#include "SamplerProcess.h"

#include <QCoreApplication>
#include <atomic>
#include <vector>

#include "GuiTestSupport.h"
#include "devices/midi/MidiIn.h"
#include "devices/midi/MidiOut.h"

namespace guitest {

namespace {

// The first entry that contains wanted, as device names carry a prefix such as "JACK: ".
int PositionOf(const std::vector<std::string>& names, const std::string& wanted) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].find(wanted) != std::string::npos) return static_cast<int>(i);
  return -1;
}

}  // namespace

TSamplerProcess::TSamplerProcess(const QStringList& options) {
  static std::atomic<int> count{0};
  // Process id and counter make the name unique: process 4711 starts "gui4711-1", then
  // "gui4711-2".
  name_ =
      "gui" + std::to_string(QCoreApplication::applicationPid()) + "-" + std::to_string(++count);
  process_.setProgram(FZ_SAMPLER_PROGRAM);
  process_.setArguments(QStringList{QString::fromStdString("--name=" + name_)} + options);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start();
  ready_ = process_.waitForStarted() && WaitForOutput("ready") &&
           WaitFor([this] { return InputDevice() >= 0 && OutputDevice() >= 0; });
}

TSamplerProcess::~TSamplerProcess() {
  process_.terminate();
  if (!process_.waitForFinished(5000)) process_.kill();
  process_.waitForFinished(2000);
}

int TSamplerProcess::InputDevice() const {
  tolmira::TMidiIn port;
  std::vector<std::string> names;
  port.GetDeviceNames(names);
  return PositionOf(names, name_ + ":out");
}

int TSamplerProcess::OutputDevice() const {
  tolmira::TMidiOut port;
  std::vector<std::string> names;
  port.GetDeviceNames(names);
  return PositionOf(names, name_ + ":in");
}

std::string TSamplerProcess::Output() {
  // Reading empties the process's buffer, so the text is gathered here and a search covers
  // everything since the start.
  output_ += process_.readAllStandardOutput().toStdString();
  return output_;
}

bool TSamplerProcess::WaitForOutput(const std::string& text) {
  return WaitFor([&] { return Output().find(text) != std::string::npos; });
}

void TSamplerProcess::Tell() {
  process_.write("\n");
  process_.waitForBytesWritten(1000);
}

}  // namespace guitest
