#include "TransferDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>

#include "Application.h"
#include "DumpFileMemory.h"
#include "PortSession.h"
#include "ProductSettings.h"
#include "UpDown.h"
#include "app/MessageBoxes.h"
#include "streams/FZFormat.h"
#include "streams/FileNames.h"

namespace tolmira {

namespace {

// Wide enough for the caption "Sent: 1234567  Received: 1234567".
constexpr int kClientWidth = 420;
// Time for the last messages to leave before the ports close.
constexpr int kDrainLimitMs = 2000;
constexpr int kProgressTop = 56;
constexpr int kProgressLineTop = 78;
constexpr int kRouteTop = 98;
constexpr int kClientHeight = 154;
// A receive's row for the dump request, above the buttons.
constexpr int kRequestRowHeight = 32;
constexpr int kButtonsTop = 120;
constexpr int kPageStep = 10;
constexpr char kRunningQuestion[] = "A transfer is running. Halt it and close?";

// What a receive may ask the sampler for; the first waits for the sampler.
struct TRequestChoice {
  const char* Text;
  int Kind;  // -1: no request
};
constexpr TRequestChoice kRequestChoices[] = {{"Wait for the sampler", -1},
                                              {"Ask for its full dump", fz::dkFull},
                                              {"Ask for a voice", fz::dkVoice},
                                              {"Ask for a bank", fz::dkBank}};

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

QPushButton* AddButton(QWidget* parent, const char* name, const char* text, int left) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  button->setGeometry(left, kButtonsTop, 75, 25);
  return button;
}

}  // namespace

// The dialog's widgets as the transfer sees them.
class TForm3::TView : public TSessionView {
 public:
  explicit TView(TForm3& form) : form_(form) {}
  // The toolkit's plain box, under the program's title.
  void ShowMessage(const std::string& text) override {
    tolmira::ShowMessage(kApplicationTitle, text);
  }
  // The caption changes with every message; the progress with it, and the
  // silence is counted from here.
  void SetCaption(const std::string& caption) override {
    form_.setWindowTitle(QString::fromStdString(caption));
    if (form_.TransferRunning()) form_.silence_->start();
    form_.ShowProgress();
  }
  void EnableTransmit(bool enabled) override { form_.btnTransmit_->setEnabled(enabled); }
  void EnableHalt(bool enabled) override { form_.btnHalt_->setEnabled(enabled); }
  void EnableExit(bool enabled) override { form_.btnExit_->setEnabled(enabled); }
  void ProcessMessages() override { QCoreApplication::processEvents(); }

 private:
  TForm3& form_;
};

TForm3::TForm3(QWidget* owner) : QDialog(owner) {
  setObjectName("Form3");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(kClientWidth, kClientHeight);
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
  pbProgress_->setRange(0, 1);
  pbProgress_->setValue(0);
  lblProgress_ = new QLabel(this);
  lblProgress_->setObjectName("lblProgress");
  lblProgress_->setGeometry(8, kProgressLineTop, kClientWidth - 16, 20);
  lblRoute_ = new QLabel(this);
  lblRoute_->setObjectName("lblRoute");
  lblRoute_->setGeometry(8, kRouteTop, kClientWidth - 16, 18);
  for (QLineEdit* edit : {Edit1_, Edit2_}) edit->installEventFilter(this);
  clock_ = new QTimer(this);
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, [this] {
    if (!silence_->isActive() && TransferRunning()) return;
    ShowProgress();
  });
  silence_ = new QTimer(this);
  silence_->setSingleShot(true);
  silence_->setInterval(silenceSeconds_ * 1000);
  connect(silence_, &QTimer::timeout, this, [this] { ShowSilence(); });
  btnTransmit_ = AddButton(this, "btnTransmit", "&Transmit", 8);
  btnHalt_ = AddButton(this, "btnHalt", "&Halt", 88);
  btnExit_ = AddButton(this, "btnExit", "&Exit", 168);
  setTabOrder(Edit1_, Edit2_);
  setTabOrder(Edit2_, btnTransmit_);
  setTabOrder(btnTransmit_, btnHalt_);
  setTabOrder(btnHalt_, btnExit_);

  connect(UpDown1_, &TUpDown::Stepped, this, &TForm3::StepChannel);
  connect(UpDown2_, &TUpDown::Stepped, this, &TForm3::StepPosition);
  connect(btnTransmit_, &QPushButton::clicked, this, [this] { TransmitClicked(); });
  connect(btnHalt_, &QPushButton::clicked, this, [this] {
    RunCommand([this] {
      if (transfer_) transfer_->Halt();
    });
  });
  connect(btnExit_, &QPushButton::clicked, this, [this] { done(kModalOk); });
  FormCreate();
}

TForm3::~TForm3() { FormClose(); }

void TForm3::FormCreate() {
  firstPaint_ = true;
  view_ = std::make_unique<TView>(*this);
  session_ = std::make_unique<TPortSession>(*view_);
  // The engine's errors end the handler of the port event, not the dialog.
  session_->SetGuard([](const std::function<void()>& handler) { RunCommand(handler); });
  transfer_ = &session_->NewTransfer();
  session_->OnEnded = [this](const TTransferEnd& end) { ShowEnd(end); };
}

void TForm3::TransmitClicked() {
  // Once the transfer has begun its request cannot change.
  if (cbRequest_) cbRequest_->setEnabled(false);
  elapsed_ = std::make_unique<QElapsedTimer>();
  elapsed_->start();
  clock_->start();
  silence_->start();
  RunCommand([this] {
    if (transfer_) transfer_->Transmit();
  });
  ShowProgress();
}

bool TForm3::TransferRunning() const {
  return transfer_ && transfer_->Started() && !transfer_->Idle();
}

void TForm3::ShowProgress() {
  if (!transfer_ || !elapsed_ || !TransferRunning()) return;
  const TTransferProgress progress = transfer_->Progress();
  if (progress.Total > 0) {
    pbProgress_->setRange(0, progress.Total);
    pbProgress_->setValue(std::min(progress.Blocks, progress.Total));
  } else {
    // The total is not known before the dump header.
    pbProgress_->setRange(0, 0);
  }
  if (!transfer_->SendMode() && progress.Total == 0) {
    lblProgress_->setText("Waiting for the sampler…");
    return;
  }
  std::string line =
      ProgressLine(progress, static_cast<double>(elapsed_->elapsed()) / 1000.0, " · ");
  if (!line.empty()) line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
  lblProgress_->setText(QString::fromStdString(line));
}

void TForm3::ShowEnd(const TTransferEnd& end) {
  clock_->stop();
  silence_->stop();
  if (end.Success && transfer_ && !transfer_->SendMode() && transfer_->Dump())
    receivedFile_ = transfer_->Dump()->DumpFileName();
  const TTransferProgress progress = transfer_ ? transfer_->Progress() : TTransferProgress{};
  pbProgress_->setRange(0, std::max(progress.Total, 1));
  pbProgress_->setValue(end.Success ? pbProgress_->maximum()
                                    : std::min(progress.Blocks, pbProgress_->maximum()));
  std::string text = end.Success  ? TTransfer::kSuccessMessage
                     : end.Halted ? "Halted"
                                  : (end.Reason.empty() ? TTransfer::kFailureMessage : end.Reason);
  if (progress.Resends > 0) text += " · " + ResendsText(progress.Resends);
  lblProgress_->setText(QString::fromStdString(text));
}

bool TForm3::SetDumpType(const std::string& name) {
  const bool known = transfer_->SetDumpType(name);
  ShowValues();
  return known;
}

bool TForm3::PrepareSend(const std::string& fileName, int inDevice, int outDevice) {
  // Refused before the engine has the file, so Transmit is never offered.
  const TMemoryCheck memory = CheckDumpFileMemory(fileName, memory_);
  if (!memory.Fits()) {
    ShowError(memory.Refusal);
    return false;
  }
  if (!transfer_->PrepareSend(fileName)) return false;
  if (!memory.Warning.empty()) ShowInfo(memory.Warning);
  session_->SetDevices(static_cast<unsigned>(inDevice), outDevice);
  std::string file = ExtractFileName(fileName);
  if (const std::string kind = fz::DescribeDumpFile(fileName); !kind.empty())
    file += " (" + kind + ")";
  lblRoute_->setText(QString::fromStdString(file + " → " + session_->Out().ProductName()));
  ShowValues();
  return true;
}

void TForm3::PrepareReceive(const std::string& folder, int inDevice, int outDevice) {
  transfer_->PrepareReceive(folder);
  session_->SetDevices(static_cast<unsigned>(inDevice), outDevice);
  lblRoute_->setText(QString::fromStdString(session_->In().ProductName() + " → " + folder));
  AddRequestChoice();
  ShowValues();
  ShowGuidance();
}

void TForm3::ShowGuidance() {
  if (!transfer_ || transfer_->SendMode() || transfer_->Started()) return;
  lblProgress_->setText(transfer_->HasDumpRequest()
                            ? "Press Transmit: the sampler is asked for its dump"
                            : "Press Transmit, then start the dump on the sampler");
}

void TForm3::GetDeviceNames(std::vector<std::string>& inNames,
                            std::vector<std::string>& outNames) const {
  session_->In().GetDeviceNames(inNames);
  session_->Out().GetDeviceNames(outNames);
}

void TForm3::SetRetries(int retries) { transfer_->SetRetries(retries); }

void TForm3::SetSilenceSeconds(int seconds) {
  silenceSeconds_ = std::max(seconds, 1);
  silence_->setInterval(silenceSeconds_ * 1000);
}

void TForm3::ShowSilence() {
  if (!TransferRunning()) return;
  // Halt stays ready; the next message puts the progress back.
  lblProgress_->setText(QString("No answer from the sampler for %1 s").arg(silenceSeconds_));
}

void TForm3::AddRequestChoice() {
  if (cbRequest_) return;
  cbRequest_ = new QComboBox(this);
  cbRequest_->setObjectName("cbRequest");
  for (const TRequestChoice& choice : kRequestChoices) cbRequest_->addItem(choice.Text);
  cbRequest_->setGeometry(8, kButtonsTop, kClientWidth - 16, 23);
  for (QPushButton* button : {btnTransmit_, btnHalt_, btnExit_})
    button->move(button->x(), kButtonsTop + kRequestRowHeight);
  setFixedSize(kClientWidth, kClientHeight + kRequestRowHeight);
  setTabOrder(Edit2_, cbRequest_);
  setTabOrder(cbRequest_, btnTransmit_);
  connect(cbRequest_, &QComboBox::currentIndexChanged, this, &TForm3::ChooseRequest);
}

void TForm3::ChooseRequest(int index) {
  if (!transfer_ || index < 0 || index >= static_cast<int>(std::size(kRequestChoices))) return;
  const int kind = kRequestChoices[index].Kind;
  transfer_->SetDumpRequest(kind < 0 ? std::nullopt : std::optional<uint8_t>(kind));
  ShowValues();
  ShowGuidance();
}

int TForm3::ShowModal() {
  const int result = exec();
  FormClose();
  return result;
}

void TForm3::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (!firstPaint_) return;
  firstPaint_ = false;
  // After the paint, so the dialog is on the screen while the ports open.
  QTimer::singleShot(0, this, [this] { RunCommand([this] { OpenPorts(); }); });
}

void TForm3::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TForm3::closeEvent(QCloseEvent* event) {
  if (TransferRunning()) {
    if (AskQuestion(kRunningQuestion, false) != kIdYes) {
      event->ignore();
      return;
    }
    RunCommand([this] {
      if (transfer_) transfer_->Halt();
    });
  }
  QDialog::closeEvent(event);
}

bool TForm3::eventFilter(QObject* watched, QEvent* event) {
  const bool channel = watched == Edit1_;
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
    delta = turned > 0 ? 1 : turned < 0 ? -1 : 0;
  }
  if (delta == 0) return QDialog::eventFilter(watched, event);
  channel ? StepChannel(delta) : StepPosition(delta);
  return true;
}

void TForm3::OpenPorts() {
  // Transmit is offered once both ports carry data; a port that cannot open
  // has said why.
  if (!closed_) session_->OpenAndWait();
}

void TForm3::FormClose() {
  if (closed_) return;
  closed_ = true;
  clock_->stop();
  silence_->stop();
  transfer_ = nullptr;
  // The end of dump of a halt still has to leave.
  session_->DrainAndWait(kDrainLimitMs);
  session_.reset();
}

void TForm3::StepChannel(int delta) {
  if (!transfer_) return;
  transfer_->SetChannelValue(transfer_->ChannelValue() + delta);
  ShowValues();
}

void TForm3::StepPosition(int delta) {
  if (!transfer_) return;
  transfer_->SetPositionValue(transfer_->PositionValue() + delta);
  ShowValues();
}

void TForm3::ShowValues() {
  if (!transfer_) return;
  Edit1_->setText(QString::number(transfer_->ChannelValue()));
  Edit2_->setText(QString::number(transfer_->PositionValue()));
}

}  // namespace tolmira
