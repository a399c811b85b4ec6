/*
 * Runs one dump transfer from a modal window, from choosing its values to showing its end. Prepare
 * comes first: it gets the transfer from session_ and connects the callbacks that drive ShowState,
 * ShowProgress, ShowProblem and ShowEnd. ShowModal then runs the window, whose first paint
 * schedules the opening of the ports, and Transmit turns on when the state becomes Ready. Channel
 * and position live in the dialog and reach the transfer when Transmit is clicked. FormClose ends
 * it all by clearing transfer_, draining the session and dropping it.
 */
#include "TransferDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>

#include "Application.h"
#include "MessageBoxes.h"
#include "ProductSettings.h"
#include "UpDown.h"
#include "streams/FZFormat.h"
#include "streams/FileNames.h"

namespace tolmira {

namespace {

// Wide enough for the caption "Sent: 1234567  Received: 1234567", and for
// "The sampler may hold an incomplete full dump: …" on one line.
constexpr int kClientWidth = 500;
constexpr int kProgressTop = 56;
// The bar is 18 high, so it ends at 56 + 18 = 74 and leaves a gap of 4 above this line.
constexpr int kProgressLineTop = 78;
// The line under the bar: the progress, or a result, its reason, a hint and
// what the end leaves behind, a long path's line wrapped once.
constexpr int kProgressLines = 4;
constexpr int kRouteHeight = 18;
constexpr int kButtonHeight = 25;
constexpr int kGap = 4;
// A receive's row for the dump request, above the buttons.
constexpr int kRequestRowHeight = 32;
constexpr int kPageStep = 10;
// The memory position edit's range on a receive that waits for the sampler,
// where the position has no effect.
constexpr int kUnsetPositionMax = 100;
constexpr char kRunningQuestion[] = "A transfer is running. Halt it and close?";

// What a receive may ask the sampler for; the first waits for the sampler.
struct TRequestChoice {
  // Kind is an int, not a byte, so that -1 can stand beside the dump kinds.
  const char* Text;
  int Kind;  // -1: no request
};
// The list's positions index this table: AddRequestChoice adds the entries in this order and
// ChooseRequest looks them up by position, so both follow a change here.
constexpr TRequestChoice kRequestChoices[] = {{"Wait for the sampler", -1},
                                              {"Ask for its full dump", fz::dkFull},
                                              {"Ask for a voice", fz::dkVoice},
                                              {"Ask for a bank", fz::dkBank}};

// The edit is read-only: its value changes through the arrows beside it, or through the keys and
// the wheel that eventFilter catches.
QLineEdit* AddEdit(QWidget* parent, const char* name, int left) {
  auto* edit = new QLineEdit("0", parent);
  edit->setObjectName(name);
  edit->setReadOnly(true);
  edit->setGeometry(left, 24, 89, 21);
  return edit;
}

TUpDown* AddUpDown(QWidget* parent, const char* name, int left) {
  auto* upDown = new TUpDown(parent);
  upDown->setObjectName(name);
  upDown->setGeometry(left, 24, 12, 21);
  return upDown;
}

QPushButton* AddButton(QWidget* parent, const char* name, const char* text, int left, int top) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  // Leaves Enter to the one default button, which the constructor sets to Transmit.
  button->setAutoDefault(false);
  button->setGeometry(left, top, 75, kButtonHeight);
  return button;
}

// The lines of the text under the bar at the end.
std::string EndText(const TTransferEnd& end) {
  // A failure shows its own reason where it has one and the general message otherwise. A halt is
  // just "Halted", even if a reason came with it.
  std::string text = end.Result == TTransferResult::Success ? TTransfer::kSuccessMessage
                     : end.Result == TTransferResult::Halted
                         ? "Halted"
                         : (end.Reason.empty() ? TTransfer::kFailureMessage : end.Reason);
  if (end.Counts.Resends > 0) text += " · " + ResendsText(end.Counts.Resends);
  for (const std::string& line : {end.Hint, end.Aftermath})
    if (!line.empty()) text += "\n" + line;
  return text;
}

}  // namespace

TTransferDialog::TTransferDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("TransferDialog");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowTitle(TTransfer::kCaption);

  auto* channel = new QLabel("MIDI Channel", this);
  channel->setObjectName("Label1");
  channel->move(8, 8);
  channel->adjustSize();
  auto* position = new QLabel("Memory position", this);
  position->setObjectName("Label2");
  position->move(128, 8);
  position->adjustSize();
  Edit1_ = AddEdit(this, "Edit1", 8);
  Edit2_ = AddEdit(this, "Edit2", 128);
  UpDown1_ = AddUpDown(this, "UpDown1", 97);
  UpDown2_ = AddUpDown(this, "UpDown2", 217);
  pbProgress_ = new QProgressBar(this);
  pbProgress_->setObjectName("pbProgress");
  pbProgress_->setGeometry(8, kProgressTop, kClientWidth - 16, 18);
  // A range of 0 to 1 at value 0 draws an empty bar; 0 to 0 would draw Qt's busy bar before
  // anything runs.
  pbProgress_->setRange(0, 1);
  pbProgress_->setValue(0);
  lblProgress_ = new QLabel(this);
  lblProgress_->setObjectName("lblProgress");
  lblProgress_->setWordWrap(true);
  lblProgress_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The text's height follows the font, and everything below moves with it. With a line spacing of
  // 15 it takes 60, so the route starts at 78 + 60 + 4 = 142, the buttons at 142 + 18 + 4 = 164,
  // and the window is 164 + 25 + 9 = 198 high.
  const int linesHeight = kProgressLines * lblProgress_->fontMetrics().lineSpacing();
  lblProgress_->setGeometry(8, kProgressLineTop, kClientWidth - 16, linesHeight);
  const int routeTop = kProgressLineTop + linesHeight + kGap;
  lblRoute_ = new QLabel(this);
  lblRoute_->setObjectName("lblRoute");
  lblRoute_->setGeometry(8, routeTop, kClientWidth - 16, kRouteHeight);
  buttonsTop_ = routeTop + kRouteHeight + kGap;
  clientHeight_ = buttonsTop_ + kButtonHeight + 9;
  setFixedSize(kClientWidth, clientHeight_);
  for (QLineEdit* edit : {Edit1_, Edit2_}) edit->installEventFilter(this);
  clock_ = new QTimer(this);
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, [this] {
    // Refreshes the line each second between the transfer's own progress messages. A silence
    // notice is left standing until OnProgress clears silenceShown_; without that test the next
    // tick would overwrite it.
    if (transfer_ && transfer_->Running() && !silenceShown_) ShowProgress(transfer_->Progress());
  });
  btnTransmit_ = AddButton(this, "btnTransmit", "&Transmit", 8, buttonsTop_);
  btnHalt_ = AddButton(this, "btnHalt", "&Halt", 88, buttonsTop_);
  btnExit_ = AddButton(this, "btnExit", "&Exit", 168, buttonsTop_);
  // Enter starts the transfer; never a halt.
  btnTransmit_->setDefault(true);
  btnTransmit_->setEnabled(false);
  btnHalt_->setEnabled(false);
  setTabOrder(Edit1_, Edit2_);
  setTabOrder(Edit2_, btnTransmit_);
  setTabOrder(btnTransmit_, btnHalt_);
  setTabOrder(btnHalt_, btnExit_);

  connect(UpDown1_, &TUpDown::Stepped, this, &TTransferDialog::StepChannel);
  connect(UpDown2_, &TUpDown::Stepped, this, &TTransferDialog::StepPosition);
  connect(btnTransmit_, &QPushButton::clicked, this, [this] { TransmitClicked(); });
  connect(btnHalt_, &QPushButton::clicked, this, [this] {
    RunCommand([this] {
      if (transfer_) transfer_->Halt();
    });
  });
  // Asks nothing, unlike Escape and the close box, because ShowState keeps this button off from
  // Waiting until Ended.
  connect(btnExit_, &QPushButton::clicked, this, [this] { done(kModalOk); });
  FormCreate();
}

TTransferDialog::~TTransferDialog() { FormClose(); }

void TTransferDialog::FormCreate() {
  firstPaint_ = true;
  session_ = std::make_unique<TPortSession>();
  // The engine's errors end the handler of the port event, not the dialog.
  session_->SetGuard([](const std::function<void()>& handler) { RunCommand(handler); });
  ShowValues();
}

TStoredPorts TTransferDialog::FindStoredPorts(const TMidiDevices& stored) const {
  // Works only while the session exists, so not after FormClose.
  return session_->FindStoredPorts(stored);
}

bool TTransferDialog::Prepare(const TTransferSettings& settings) {
  // A dialog serves one transfer: a second call, or one after closing, is refused and changes
  // nothing.
  if (transfer_ || closed_) return false;
  TTransfer& transfer = session_->NewTransfer(settings);
  // Connected, and transfer_ set, before the session prepares, so that a problem found during
  // preparation already reaches ShowProblem and the handlers find their transfer.
  Connect(transfer);
  transfer_ = &transfer;
  const bool prepared = session_->Prepare();
  // A refused send stops here with the dialog unchanged. A refused receive goes on, so its route
  // and request list are shown beside the reason, but the result is still false.
  if (!prepared && !Receiving()) return false;
  channel_ = transfer.Settings().Channel;
  // Limited only once transfer_ is set, as PositionMax asks the transfer. Where that names no
  // limit, a stored 150 becomes 100.
  position_ = std::min(settings.Position, PositionMax());
  if (Receiving()) {
    lblRoute_->setText(
        QString::fromStdString(session_->In().ProductName() + " → " + settings.Path));
    AddRequestChoice();
    // A refused folder has said why, where the guidance would be.
    if (prepared) ShowGuidance();
  } else {
    std::string file = ExtractFileName(settings.Path);
    if (const std::string kind = fz::DescribeDumpFile(settings.Path); !kind.empty())
      file += " (" + kind + ")";
    lblRoute_->setText(QString::fromStdString(file + " → " + session_->Out().ProductName()));
  }
  ShowValues();
  return prepared;
}

void TTransferDialog::Connect(TTransfer& transfer) {
  transfer.OnStateChanged = [this](TTransferState state) { ShowState(state); };
  transfer.OnProgress = [this](const TTransferProgress& progress) {
    setWindowTitle(QString::fromStdString(BytesText(progress.SentBytes, progress.ReceivedBytes)));
    // Cleared before the progress is shown, so that the clock may refresh the line again.
    silenceShown_ = false;
    ShowProgress(progress);
  };
  transfer.OnProblem = [this](const TTransferProblem& problem) { ShowProblem(problem); };
  transfer.OnEnded = [this](const TTransferEnd& end) {
    ShowEnd(end);
    // Redrawn before the box.
    QCoreApplication::processEvents();
    // A halt gets no box; the line under the bar already says it.
    if (end.Result != TTransferResult::Halted)
      tolmira::ShowMessage(kApplicationTitle, end.Result == TTransferResult::Success
                                                  ? TTransfer::kSuccessMessage
                                                  : TTransfer::kFailureMessage);
  };
}

bool TTransferDialog::Receiving() const {
  return transfer_ && transfer_->Settings().Direction == TTransferDirection::Receive;
}

void TTransferDialog::ShowState(TTransferState state) {
  switch (state) {
    case TTransferState::Unprepared:
    case TTransferState::Prepared:
    case TTransferState::Ready:
      // Of these three states only Ready allows a start; the others turn Transmit off again.
      btnTransmit_->setEnabled(state == TTransferState::Ready);
      if (cbRequest_) cbRequest_->setEnabled(true);
      return;
    case TTransferState::Waiting:
      btnTransmit_->setEnabled(false);
      // While the transfer runs, the ways out are Escape and the close box, which go through
      // MayLeave and its question.
      btnExit_->setEnabled(false);
      btnHalt_->setEnabled(true);
      // Once the transfer has begun its request cannot change.
      if (cbRequest_) cbRequest_->setEnabled(false);
      return;
    case TTransferState::Moving:
    case TTransferState::Ending:
      // The buttons stay as Waiting left them, so Halt remains on and Exit off.
      return;
    case TTransferState::Ended:
      // Stopped so that no later tick can write over the result.
      clock_->stop();
      setWindowTitle(TTransfer::kCaption);
      btnTransmit_->setEnabled(false);
      btnHalt_->setEnabled(false);
      btnExit_->setEnabled(true);
      return;
  }
}

void TTransferDialog::ShowProblem(const TTransferProblem& problem) {
  switch (problem.Kind) {
    case TTransferProblemKind::Protocol:
    case TTransferProblemKind::InputPort:
    case TTransferProblemKind::OutputPort:
    case TTransferProblemKind::File:
      // These kinds are shown in a box and leave the line under the bar alone.
      tolmira::ShowMessage(kApplicationTitle, problem.Text);
      return;
    case TTransferProblemKind::Folder:
      // Shown as the dialog opens, and Transmit stays off.
      lblProgress_->setText(QString::fromStdString(problem.Text));
      lblProgress_->setToolTip(QString::fromStdString(problem.Text));
      return;
    case TTransferProblemKind::TooLarge:
      ShowError(problem.Text);
      return;
    case TTransferProblemKind::LargerThan1M:
      ShowInfo(problem.Text);
      return;
    case TTransferProblemKind::Silence:
      // The end shows the silence that ended the transfer.
      if (!transfer_ || !transfer_->Running()) return;
      // Halt stays ready; the next message puts the progress back.
      silenceShown_ = true;
      lblProgress_->setText(QString::fromStdString(problem.Text + "\n" + problem.Hint));
      return;
    case TTransferProblemKind::PortLost:
      // The port has said why; the transfer waits for Halt.
      return;
  }
}

void TTransferDialog::TransmitClicked() {
  if (!transfer_) return;
  // Handed over at the click, so a step made after the start changes only the number shown, not
  // the running transfer.
  transfer_->SetChannel(channel_);
  transfer_->SetPosition(position_);
  // Stays false when an error ends the command before Start returns, and the window is then left
  // as it was.
  bool started = false;
  RunCommand([&] { started = transfer_ && transfer_->Start(); });
  // Start can lead to message boxes, which process events, so transfer_ is looked at again before
  // its use.
  if (!started || !transfer_) return;
  // The last end's text has gone from the line.
  lblProgress_->setToolTip({});
  // The transfer may already be over when Start returns; starting the clock then would leave it
  // ticking after the end.
  if (transfer_->Running()) {
    clock_->start();
    ShowProgress(transfer_->Progress());
  }
}

void TTransferDialog::ShowProgress(const TTransferProgress& progress) {
  // Progress that arrives after the end must not replace the result in the line.
  if (!transfer_ || !transfer_->Running()) return;
  if (progress.Total > 0) {
    pbProgress_->setRange(0, progress.Total);
    // The count may pass the announced total, and QProgressBar ignores a value outside its range:
    // 41 blocks of 40 are shown as 40.
    pbProgress_->setValue(std::min(progress.Blocks, progress.Total));
  } else {
    // The total is not known before the dump header.
    pbProgress_->setRange(0, 0);
  }
  if (Receiving() && transfer_->State() == TTransferState::Waiting) {
    lblProgress_->setText("Waiting for the sampler…");
    return;
  }
  std::string line = ProgressLine(progress, " · ");
  // The cast matters because toupper is undefined for negative values, which a plain char can hold
  // for bytes outside ASCII.
  if (!line.empty()) line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
  lblProgress_->setText(QString::fromStdString(line));
}

void TTransferDialog::ShowEnd(const TTransferEnd& end) {
  // Kept only for a success; after a halt or a failure the member is not touched.
  if (end.Result == TTransferResult::Success) receivedFile_ = end.ReceivedFile;
  const TTransferProgress& counts = end.Counts;
  // At least 1, as an end before the total is known would otherwise leave the busy bar running. A
  // success fills the bar, while a failure after 12 of 40 blocks leaves it at 12.
  pbProgress_->setRange(0, std::max(counts.Total, 1));
  pbProgress_->setValue(end.Result == TTransferResult::Success
                            ? pbProgress_->maximum()
                            : std::min(counts.Blocks, pbProgress_->maximum()));
  const QString text = QString::fromStdString(EndText(end));
  lblProgress_->setText(text);
  // A long path may not fit the line.
  lblProgress_->setToolTip(text);
}

void TTransferDialog::ShowGuidance() {
  // Guidance is only for a receive that has not begun; later the line belongs to the progress and
  // the result.
  if (!transfer_ || !Receiving() || transfer_->Started()) return;
  lblProgress_->setText(transfer_->Settings().DumpRequest
                            ? "Press Transmit: the sampler is asked for its dump"
                            : "Press Transmit, then start the dump on the sampler");
}

void TTransferDialog::AddRequestChoice() {
  if (cbRequest_) return;
  cbRequest_ = new QComboBox(this);
  cbRequest_->setObjectName("cbRequest");
  for (const TRequestChoice& choice : kRequestChoices) cbRequest_->addItem(choice.Text);
  // The stored request is selected before the signal is connected below, so this does not run
  // ChooseRequest. With no request the first entry stays selected.
  const std::optional<uint8_t> asked = transfer_->Settings().DumpRequest;
  for (int i = 0; i < static_cast<int>(std::size(kRequestChoices)); ++i)
    if (asked && kRequestChoices[i].Kind == *asked) cbRequest_->setCurrentIndex(i);
  cbRequest_->setGeometry(8, buttonsTop_, kClientWidth - 16, 23);
  // The list takes the buttons' old row, so they move down by 32 and the window grows by the same
  // amount.
  for (QPushButton* button : {btnTransmit_, btnHalt_, btnExit_})
    button->move(button->x(), buttonsTop_ + kRequestRowHeight);
  setFixedSize(kClientWidth, clientHeight_ + kRequestRowHeight);
  // The list was created after the buttons, so it has to be put between the position and Transmit
  // in the tab order.
  setTabOrder(Edit2_, cbRequest_);
  setTabOrder(cbRequest_, btnTransmit_);
  connect(cbRequest_, &QComboBox::currentIndexChanged, this, &TTransferDialog::ChooseRequest);
}

void TTransferDialog::ChooseRequest(int index) {
  // The signal gives -1 when nothing is selected, which must not index the table.
  if (!transfer_ || index < 0 || index >= static_cast<int>(std::size(kRequestChoices))) return;
  const int kind = kRequestChoices[index].Kind;
  transfer_->SetDumpRequest(kind < 0 ? std::nullopt : std::optional<uint8_t>(kind));
  // Limited after the request is set, so the limit is the one for the new choice. With a limit of
  // 63, position 80 becomes 63, and going back to the earlier choice does not bring 80 back.
  position_ = std::min(position_, PositionMax());
  ShowValues();
  ShowGuidance();
}

int TTransferDialog::ShowModal() {
  const int result = exec();
  // Closes the ports' session as soon as the window is gone, not when the object is destroyed. The
  // dialog cannot run another transfer after this.
  FormClose();
  return result;
}

void TTransferDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (!firstPaint_) return;
  // Cleared before the timer is set, so that further paints do not open the ports again.
  firstPaint_ = false;
  // After the paint, so the dialog is on the screen while the ports open.
  QTimer::singleShot(0, this, [this] { RunCommand([this] { OpenPorts(); }); });
}

void TTransferDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    // QDialog's own Escape would leave without asking. Here a running transfer is asked about
    // first, and the window ends with the same result as Exit.
    if (MayLeave()) done(kModalOk);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TTransferDialog::closeEvent(QCloseEvent* event) {
  if (!MayLeave()) {
    // An ignored close event keeps the window open when the user answers No.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

bool TTransferDialog::MayLeave() {
  if (!transfer_ || !transfer_->Running()) return true;
  // The default answer is No, so an accidental Enter keeps the transfer running.
  if (AskQuestion(kRunningQuestion, false) != TBoxAnswer::Yes) return false;
  // Only asks for the halt; FormClose later waits for what it still has to send.
  RunCommand([this] {
    if (transfer_) transfer_->Halt();
  });
  return true;
}

bool TTransferDialog::eventFilter(QObject* watched, QEvent* event) {
  const bool channel = watched == Edit1_;
  // Events of other watched objects go to the base class; past this line the object is one of the
  // two edits.
  if (!channel && watched != Edit2_) return QDialog::eventFilter(watched, event);
  int delta = 0;
  if (event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Up:
        delta = 1;
        break;
      case Qt::Key_Down:
        delta = -1;
        break;
      case Qt::Key_PageUp:
        delta = kPageStep;
        break;
      case Qt::Key_PageDown:
        delta = -kPageStep;
        break;
      default:
        break;
    }
  } else if (event->type() == QEvent::Wheel) {
    const int turned = static_cast<QWheelEvent*>(event)->angleDelta().y();
    // Only the direction counts, so a turn of 120 or of 360 is one step. A purely sideways turn
    // gives 0 and is passed on.
    delta = turned > 0 ? 1 : turned < 0 ? -1 : 0;
  }
  if (delta == 0) return QDialog::eventFilter(watched, event);
  channel ? StepChannel(delta) : StepPosition(delta);
  // Reports the event as handled, so the edit does not act on the key or the wheel as well.
  return true;
}

void TTransferDialog::OpenPorts() {
  // The transfer can start once both ports carry data; a port that cannot
  // open has said why. A refused receive has no use for them.
  if (!closed_ && transfer_ && transfer_->State() != TTransferState::Unprepared)
    session_->OpenAndWait();
}

void TTransferDialog::FormClose() {
  // ShowModal and the destructor both come here; the second call must not touch the session, which
  // is already gone.
  if (closed_) return;
  closed_ = true;
  clock_->stop();
  // Cleared before the drain, so handlers that test transfer_ do nothing for events that arrive
  // while it waits.
  transfer_ = nullptr;
  // The end of dump of a halt still has to leave.
  session_->DrainAndWait();
  // Dropped only after the drain, which still needs the session.
  session_.reset();
}

void TTransferDialog::StepChannel(int delta) {
  channel_ = std::clamp(channel_ + delta, TTransfer::kChannelMin, TTransfer::kChannelMax);
  ShowValues();
}

void TTransferDialog::StepPosition(int delta) {
  // Steps stop at the ends and do not wrap: 95 with a page step of 10 and a limit of 100 becomes
  // 100, and 3 less 10 becomes 0.
  position_ = std::clamp(position_ + delta, 0, PositionMax());
  ShowValues();
}

int TTransferDialog::PositionMax() const {
  if (!transfer_) return kUnsetPositionMax;
  // The transfer gives no value where the position has no limit of its own, and the edit then uses
  // the general range.
  return transfer_->PositionMax().value_or(kUnsetPositionMax);
}

void TTransferDialog::ShowValues() {
  Edit1_->setText(QString::number(channel_));
  Edit2_->setText(QString::number(position_));
}

}  // namespace tolmira
