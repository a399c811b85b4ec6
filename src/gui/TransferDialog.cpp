#include "TransferDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "Application.h"
#include "PortSession.h"
#include "ProductSettings.h"
#include "UpDown.h"
#include "app/MessageBoxes.h"
#include "streams/FZFormat.h"

namespace tolmira {

namespace {

constexpr int kClientWidth = 250;
// Time for the last messages to leave before the ports close.
constexpr int kDrainLimitMs = 2000;
constexpr int kClientHeight = 98;
// A receive's row for the dump request, above the buttons.
constexpr int kRequestRowHeight = 32;
constexpr int kButtonsTop = 64;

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
  void SetCaption(const std::string& caption) override {
    form_.setWindowTitle(QString::fromStdString(caption));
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
  btnTransmit_ = AddButton(this, "btnTransmit", "&Transmit", 8);
  btnHalt_ = AddButton(this, "btnHalt", "&Halt", 88);
  btnExit_ = AddButton(this, "btnExit", "&Exit", 168);
  setTabOrder(Edit1_, Edit2_);
  setTabOrder(Edit2_, btnTransmit_);
  setTabOrder(btnTransmit_, btnHalt_);
  setTabOrder(btnHalt_, btnExit_);

  connect(UpDown1_, &TUpDown::Stepped, this, &TForm3::StepChannel);
  connect(UpDown2_, &TUpDown::Stepped, this, &TForm3::StepPosition);
  connect(btnTransmit_, &QPushButton::clicked, this, [this] {
    RunCommand([this] {
      if (transfer_) transfer_->Transmit();
    });
  });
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
  // Once the transfer has begun its request cannot change.
  connect(btnTransmit_, &QPushButton::clicked, this, [this] {
    if (cbRequest_) cbRequest_->setEnabled(false);
  });
}

bool TForm3::SetDumpType(const std::string& name) {
  const bool known = transfer_->SetDumpType(name);
  ShowValues();
  return known;
}

bool TForm3::PrepareSend(const std::string& fileName, int inDevice, int outDevice) {
  if (!transfer_->PrepareSend(fileName)) return false;
  session_->SetDevices(static_cast<unsigned>(inDevice), outDevice);
  ShowValues();
  return true;
}

void TForm3::PrepareReceive(const std::string& folder, int inDevice, int outDevice) {
  transfer_->PrepareReceive(folder);
  session_->SetDevices(static_cast<unsigned>(inDevice), outDevice);
  AddRequestChoice();
  ShowValues();
}

void TForm3::SetRetries(int retries) { transfer_->SetRetries(retries); }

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

void TForm3::OpenPorts() {
  // Transmit is offered once both ports carry data; a port that cannot open
  // has said why.
  if (!closed_) session_->OpenAndWait();
}

void TForm3::FormClose() {
  if (closed_) return;
  closed_ = true;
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
