#pragma once

#include <QProcess>
#include <QStringList>
#include <string>

namespace guitest {

// tools/fz-sampler on ports of its own on the JACK server, under a name no
// other test uses.
class TSamplerProcess {
 public:
  explicit TSamplerProcess(const QStringList& options = {});
  ~TSamplerProcess();

  // Its ports appeared; false when it did not start.
  bool Ready() const { return ready_; }
  const std::string& Name() const { return name_; }
  // The positions of its ports in the device lists of our input and output
  // ports; -1 when they are not listed.
  int InputDevice() const;
  int OutputDevice() const;
  // Its report lines so far, one text.
  std::string Output();
  bool WaitForOutput(const std::string& text);
  // A line on its standard input: with --send, it sends its dump.
  void Tell();

 private:
  std::string name_;
  QProcess process_;
  std::string output_;
  bool ready_ = false;
};

}  // namespace guitest
