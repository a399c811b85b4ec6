/*
 * Builds a small window with one editable list of MIDI input ports and one of output ports, and
 * reports what is chosen in each. The constructor lays out the widgets, then FormCreate makes the
 * port objects and fills the lists in the ports' order, so a list position doubles as a device
 * index. A caller sets the starting choice with SelectStoredDevices or SetDeviceIndexes, runs the
 * dialog and reads the result back. Both getters rely on Chosen, which compares the list's text
 * with the ports and with the devices kept in stored_.
 */
#include "MidiSettingsDialog.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "devices/midi/MidiIn.h"
#include "devices/midi/MidiOut.h"
#include "devices/midi/MidiSystems.h"

namespace tolmira {

namespace {

// The widgets below use literal positions that must stay inside this size: the OK button ends at
// 224 + 75 = 299 across and 120 + 25 = 145 down.
constexpr int kClientWidth = 307;
constexpr int kClientHeight = 151;
constexpr char kNoDevices[] = "[ No devices found ]";

QLabel* AddLabel(QWidget* parent, const char* name, const char* text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QComboBox* AddList(QWidget* parent, const char* name, int top) {
  auto* list = new QComboBox(parent);
  list->setObjectName(name);
  list->setEditable(true);
  // Typed text picks an entry; it never becomes one.
  list->setInsertPolicy(QComboBox::NoInsert);
  list->setGeometry(8, top, 289, 21);
  return list;
}

QPushButton* AddButton(QWidget* parent, const char* name, const char* text, int left) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  // A push button in a QDialog is an auto-default one unless told otherwise, and Enter in a list
  // could then press it.
  button->setAutoDefault(false);
  button->setDefault(false);
  button->setGeometry(left, 120, 75, 25);
  return button;
}

// With no devices, the one entry says why each system offers none.
void Fill(QComboBox* list, int deviceCount, const std::vector<std::string>& names,
          midi::TDirection direction) {
  if (deviceCount < 1) {
    QString text = kNoDevices;
    QStringList reasons;
    for (const std::string& reason : midi::NoDevicesReasons(direction))
      reasons << QString::fromStdString(reason);
    if (!reasons.isEmpty()) text += " " + reasons.join("; ");
    list->addItem(text);
    list->setToolTip(reasons.join("\n"));
    return;
  }
  for (const std::string& name : names) list->addItem(QString::fromStdString(name));
}

int SelectedPosition(const QComboBox* list) {
  const int current = list->currentIndex();
  // Typing changes the text but can leave the old index in place, so the index counts only while
  // its entry still matches the text. It is tried first because two ports may share a name: with
  // the second of them selected, findText would answer the first.
  if (current >= 0 && list->itemText(current) == list->currentText()) return current;
  return list->findText(list->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

}  // namespace

TMidiSettingsDialog::TMidiSettingsDialog(QWidget* owner) : QDialog(owner) {
  setObjectName("MidiSettingsDialog");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(kClientWidth, kClientHeight);
  AddLabel(this, "Label1", "MIDI In", 8, 16);
  cbMidiIn_ = AddList(this, "cbMidiIn", 32);
  AddLabel(this, "Label2", "MIDI Out", 8, 64);
  cbMidiOut_ = AddList(this, "cbMidiOut", 80);
  btnOk_ = AddButton(this, "btnOk", "&OK", 224);
  btnCancel_ = AddButton(this, "btnCancel", "&Cancel", 144);
  setTabOrder(cbMidiIn_, cbMidiOut_);
  setTabOrder(cbMidiOut_, btnOk_);
  setTabOrder(btnOk_, btnCancel_);
  connect(btnOk_, &QPushButton::clicked, this, [this] { done(kModalOk); });
  connect(btnCancel_, &QPushButton::clicked, this, [this] { done(kModalCancel); });
  FormCreate();
}

// Defined here because the header only declares TMidiIn and TMidiOut, and unique_ptr needs the
// whole types to delete them.
TMidiSettingsDialog::~TMidiSettingsDialog() = default;

void TMidiSettingsDialog::FormCreate() {
  setWindowTitle("MIDI Settings");
  midiIn_ = std::make_unique<TMidiIn>();
  midiOut_ = std::make_unique<TMidiOut>();
  std::vector<std::string> names;
  if (midiIn_->NoOfDevs() > 0) midiIn_->GetDeviceNames(names);
  Fill(cbMidiIn_, midiIn_->NoOfDevs(), names, midi::TDirection::Input);
  // Both lists share this vector, so the input names must go before the output ports fill it.
  names.clear();
  if (midiOut_->NoOfDevs() > 0) midiOut_->GetDeviceNames(names);
  Fill(cbMidiOut_, midiOut_->NoOfDevs(), names, midi::TDirection::Output);
  cbMidiIn_->setCurrentIndex(0);
  cbMidiOut_->setCurrentIndex(0);
  // A transfer setup needs both directions, so one missing kind of port leaves only Cancel usable.
  btnOk_->setEnabled(midiIn_->NoOfDevs() > 0 && midiOut_->NoOfDevs() > 0);
}

void TMidiSettingsDialog::SetDeviceIndexes(int inIndex, int outIndex) {
  // Without ports the only entry is the explanation at 0, so a given index of 3 still shows that
  // entry instead of clearing the list.
  cbMidiOut_->setCurrentIndex(midiOut_->NoOfDevs() > 0 ? outIndex : 0);
  cbMidiIn_->setCurrentIndex(midiIn_->NoOfDevs() > 0 ? inIndex : 0);
}

namespace {

template <class TPort>
std::vector<std::string> NamesOf(const TPort& port) {
  std::vector<std::string> names;
  port.GetDeviceNames(names);
  return names;
}

template <class TPort>
void SelectStored(QComboBox* list, const TPort& port, int32_t index, const std::string& name) {
  // Without devices the list's one entry says why.
  if (port.NoOfDevs() < 1) {
    list->setCurrentIndex(0);
    return;
  }
  const std::optional<int32_t> found = FindStoredDevice(NamesOf(port), index, name);
  // The index goes first because changing it rewrites the edit text; the other way round, -1 would
  // wipe the stored name.
  list->setCurrentIndex(found ? *found : -1);
  if (!found) list->setEditText(QString::fromStdString(name));
}

struct TChoice {
  int Index = -1;
  std::string Name;
};

// A stored device that is not listed now stays the choice while the list
// shows its name: it may be back for the next transfer.
template <class TPort>
TChoice Chosen(const QComboBox* list, const TPort& port, int32_t storedIndex,
               const std::string& storedName) {
  const int index = SelectedPosition(list);
  if (index < 0 && !storedName.empty() && list->currentText().toStdString() == storedName)
    return {storedIndex, storedName};
  // The names are read from the port again, not from the list, whose entry may be the explanation.
  // With 2 names, position 2 has none and gives {2, ""}.
  const std::vector<std::string> names = NamesOf(port);
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return {index, ""};
  return {index, names[static_cast<size_t>(index)]};
}

}  // namespace

void TMidiSettingsDialog::SelectStoredDevices(const TMidiDevices& stored) {
  // Kept for the getters: Chosen needs the stored number and name to recognise an unlisted device
  // by its text.
  stored_ = stored;
  SelectStored(cbMidiOut_, *midiOut_, stored.Out, stored.OutName);
  SelectStored(cbMidiIn_, *midiIn_, stored.In, stored.InName);
}

void TMidiSettingsDialog::GetDeviceIndexes(int& inIndex, int& outIndex) const {
  inIndex = Chosen(cbMidiIn_, *midiIn_, stored_.In, stored_.InName).Index;
  outIndex = Chosen(cbMidiOut_, *midiOut_, stored_.Out, stored_.OutName).Index;
}

void TMidiSettingsDialog::GetDeviceNames(std::string& inName, std::string& outName) const {
  inName = Chosen(cbMidiIn_, *midiIn_, stored_.In, stored_.InName).Name;
  outName = Chosen(cbMidiOut_, *midiOut_, stored_.Out, stored_.OutName).Name;
}

void TMidiSettingsDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // QDialog would close on Escape; accepting the key here, without calling the base class,
      // keeps the window open.
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace tolmira
