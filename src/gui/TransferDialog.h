#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PortSession.h"
#include "fz/Transfer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tolmira {

class TUpDown;

// Transmit: one transfer of an FZ dump between a file and the sampler, on the
// transfer engine and the MIDI ports. The ports open once the dialog is on
// the screen and close when it goes.
class TTransferDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kModalOk = 1;

  explicit TTransferDialog(QWidget* owner = nullptr);
  ~TTransferDialog() override;

  // Where the MIDI settings' ports are in the device lists of the dialog's
  // ports, as they were listed when the dialog was made: the transfer goes
  // by these places. Before Prepare.
  TStoredPorts FindStoredPorts(const TMidiDevices& stored) const;
  // Makes the transfer from its settings, whose channel and memory position
  // the edits start from. A send's file is checked: false, after a box that
  // says why, when it is no FZ dump or larger than the sampler's memory (a
  // box warns of one that needs more than 1 MB). ECoreError (File) when it cannot
  // be opened. A receive also offers to ask the sampler for its dump;
  // waiting for the dump started on the sampler comes first. A receive
  // whose folder takes no new file gives false too: the dialog says why and
  // Transmit stays off. After an end a second transfer needs a new dialog.
  bool Prepare(const TTransferSettings& settings);
  // The file the last successful receive wrote; empty when none did.
  const std::string& ReceivedFile() const { return receivedFile_; }

  // Shows the dialog modally; when it has ended, closes the ports and drops
  // the transfer.
  int ShowModal();
  // Closes the ports and drops the transfer; runs once, also from the
  // destructor.
  void FormClose();

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Escape leaves as Exit does; Enter presses Transmit while it is offered.
  void keyPressEvent(QKeyEvent* event) override;
  // The close box and Escape during a transfer ask before they halt it.
  void closeEvent(QCloseEvent* event) override;
  // Up, Down, Page Up, Page Down and the wheel step the channel and the
  // position edits.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  // No transfer runs, or the user lets it be halted.
  bool MayLeave();
  void Connect(TTransfer& transfer);
  void OpenPorts();
  void StepChannel(int delta);
  void StepPosition(int delta);
  int PositionMax() const;
  void ShowValues();
  void AddRequestChoice();
  void ChooseRequest(int index);
  void TransmitClicked();
  void ShowState(TTransferState state);
  void ShowProblem(const TTransferProblem& problem);
  // The caption, the progress bar and the line under it.
  void ShowProgress(const TTransferProgress& progress);
  void ShowEnd(const TTransferEnd& end);
  bool Receiving() const;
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
  // Moves the elapsed time on while nothing else happens.
  QTimer* clock_ = nullptr;
  // The silence is on the line until the next message.
  bool silenceShown_ = false;
  int channel_ = TTransfer::kChannelMin;
  int position_ = 0;
  std::string receivedFile_;

  std::unique_ptr<TPortSession> session_;
  // The session's transfer while the dialog is up; null before Prepare and
  // once it has closed.
  TTransfer* transfer_ = nullptr;
  bool firstPaint_ = true;
  bool closed_ = false;
  int buttonsTop_ = 0;
  int clientHeight_ = 0;
};

}  // namespace tolmira
