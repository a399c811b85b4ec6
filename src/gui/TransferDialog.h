#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fz/Transfer.h"
#include "voice/SamplerMemory.h"

class QComboBox;
class QElapsedTimer;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tolmira {

class TPortSession;
class TUpDown;

// Transmit: one transfer of an FZ dump between a file and the sampler, on the
// shared transfer logic and the MIDI ports. The ports open once the dialog is
// on the screen and close when it goes.
class TForm3 : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kModalOk = 1;

  explicit TForm3(QWidget* owner = nullptr);
  ~TForm3() override;

  // "FZ" (any name holding it) chooses the FZ protocol; false for others, and
  // the dialog then never offers Transmit.
  bool SetDumpType(const std::string& name);
  // The memory a dump to send must fit (2M unless set). Before PrepareSend.
  void SetSamplerMemory(TSamplerMemory memory) { memory_ = memory; }
  // False when the dump is larger than the sampler's memory (after an error
  // box; a warning box when it needs more than 1 MB), or when the engine
  // refused the file (it has said why). EFileError when the file cannot be
  // opened.
  bool PrepareSend(const std::string& fileName, int inDevice, int outDevice);
  // A receive also offers to ask the sampler for its dump (kind and memory
  // position); waiting for the dump started on the sampler comes first.
  void PrepareReceive(const std::string& folder, int inDevice, int outDevice);
  // The devices its ports can open, as they were listed when the dialog was
  // made: the transfer goes by these positions. Before ShowModal.
  void GetDeviceNames(std::vector<std::string>& inNames, std::vector<std::string>& outNames) const;
  // How often a block goes again after an error answer.
  void SetRetries(int retries);
  // The file a successful receive wrote; empty otherwise.
  const std::string& ReceivedFile() const { return receivedFile_; }
  // After this long without a message during a transfer the dialog says so.
  void SetSilenceSeconds(int seconds);

  // Shows the dialog modally; when it has ended, closes the ports and drops
  // the engine.
  int ShowModal();
  // Closes the ports and drops the engine; runs once, also from the
  // destructor.
  void FormClose();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Escape does not close the dialog; Exit or the close box do.
  void keyPressEvent(QKeyEvent* event) override;
  // The close box during a transfer asks before it halts it.
  void closeEvent(QCloseEvent* event) override;
  // Up, Down, Page Up, Page Down and the wheel step the channel and the
  // position edits.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class TView;

  void FormCreate();
  void OpenPorts();
  void StepChannel(int delta);
  void StepPosition(int delta);
  void ShowValues();
  void AddRequestChoice();
  void ChooseRequest(int index);
  void TransmitClicked();
  // The progress bar and the line under it, from the transfer's counts.
  void ShowProgress();
  void ShowEnd(const TTransferEnd& end);
  bool TransferRunning() const;
  void ShowSilence();
  // What to do next on a receive, before its dump has begun.
  void ShowGuidance();

  QLineEdit* Edit1_ = nullptr;
  QLineEdit* Edit2_ = nullptr;
  TUpDown* UpDown1_ = nullptr;
  TUpDown* UpDown2_ = nullptr;
  QComboBox* cbRequest_ = nullptr;
  QPushButton* btnTransmit_ = nullptr;
  QPushButton* btnHalt_ = nullptr;
  QPushButton* btnExit_ = nullptr;
  QProgressBar* pbProgress_ = nullptr;
  QLabel* lblProgress_ = nullptr;
  // What moves where: the file and the sampler's port.
  QLabel* lblRoute_ = nullptr;
  QTimer* clock_ = nullptr;
  QTimer* silence_ = nullptr;
  int silenceSeconds_ = 10;
  TSamplerMemory memory_ = TSamplerMemory::sm2M;
  std::string receivedFile_;
  std::unique_ptr<QElapsedTimer> elapsed_;

  std::unique_ptr<TView> view_;
  std::unique_ptr<TPortSession> session_;
  // The session's transfer while the dialog is up; null once it has closed.
  TTransfer* transfer_ = nullptr;
  bool firstPaint_ = true;
  bool closed_ = false;
};

}  // namespace tolmira
