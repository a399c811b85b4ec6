#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "settings/MyIniFiles.h"

class QComboBox;
class QPushButton;

namespace tolmira {

class TMidiIn;
class TMidiOut;

// MIDI Settings: chooses the input and the output port that the transfers
// use, by their positions in the lists of ports. It only names the ports;
// it never opens them.
class TMidiSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kModalOk = 1;
  static constexpr int kModalCancel = 2;

  explicit TMidiSettingsDialog(QWidget* owner = nullptr);
  ~TMidiSettingsDialog() override;

  // Selects these entries where the lists hold ports; a position that is
  // not in a list selects nothing there.
  void SetDeviceIndexes(int inIndex, int outIndex);
  // Selects the stored devices wherever they are in the lists now: by their
  // names, or by their numbers where no name is stored. A stored name that
  // is not listed is shown as the list's text, matching no entry.
  void SelectStoredDevices(const TMidiDevices& stored);
  // The selected positions; -1 where nothing is selected (also when text
  // typed into a list matches none of its entries), except that a stored
  // device that is not listed now stays chosen while its name is the text.
  void GetDeviceIndexes(int& inIndex, int& outIndex) const;
  // The names of the selected devices, as the ports list them; empty where
  // nothing is selected.
  void GetDeviceNames(std::string& inName, std::string& outName) const;

 protected:
  // Neither button is bound to Enter or Escape.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormCreate();

  QComboBox* cbMidiIn_ = nullptr;
  QComboBox* cbMidiOut_ = nullptr;
  QPushButton* btnOk_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  std::unique_ptr<TMidiIn> midiIn_;
  std::unique_ptr<TMidiOut> midiOut_;
  TMidiDevices stored_{-1, -1, "", ""};
};

}  // namespace tolmira
