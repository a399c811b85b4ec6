#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "GuiTestSupport.h"
#include "MidiSettingsDialog.h"
#include "SamplerProcess.h"
#include "WindowFixture.h"
#include "settings/MyIniFiles.h"

namespace tolmira {
namespace {

using guitest::Action;
using guitest::TSamplerProcess;

// MIDI Settings from the MIDI menu, with the simulated sampler's ports about.
class SettingsDialogTest : public guitest::TWindowTest {
 protected:
  static TMidiSettingsDialog* Dialog() {
    return qobject_cast<TMidiSettingsDialog*>(QApplication::activeModalWidget());
  }
  static QComboBox* List(const char* name) { return Dialog()->findChild<QComboBox*>(name); }
  static void Click(const char* name) {
    QTest::mouseClick(Dialog()->findChild<QPushButton*>(name), Qt::LeftButton);
  }
  // Runs Settings and, inside its dialog, act() once it is on the screen.
  void Settings(const std::function<void()>& act) {
    ASSERT_EQ(guitest::RunModal([this] { Action(window, "Settings1")->trigger(); },
                                {{[] { return Dialog() && Dialog()->isVisible(); }, act}}),
              1u);
  }
  // The stored value as it is, -1 included; -2 when there is none.
  int Stored(const char* key) {
    return ReadProfileInteger(kMidiSection, key, -2, 0, 0, window.SettingsFileName());
  }
};

TEST_F(SettingsDialogTest, OkStoresTheChosenPortsAndCancelStoresNothing) {
  TSamplerProcess sampler;
  ASSERT_TRUE(sampler.Ready());
  const int in = sampler.InputDevice(), out = sampler.OutputDevice();

  Settings([&] {
    EXPECT_EQ(Dialog()->windowTitle(), "MIDI Settings");
    // No settings file yet: the first entries.
    EXPECT_EQ(List("cbMidiIn")->currentIndex(), 0);
    EXPECT_EQ(List("cbMidiOut")->currentIndex(), 0);
    EXPECT_TRUE(Dialog()->findChild<QPushButton*>("btnOk")->isEnabled());
    // Escape is not Cancel.
    QTest::keyClick(Dialog(), Qt::Key_Escape);
    EXPECT_TRUE(Dialog() && Dialog()->isVisible());
    List("cbMidiIn")->setCurrentIndex(in);
    List("cbMidiOut")->setCurrentIndex(out);
    Click("btnCancel");
  });
  EXPECT_FALSE(std::filesystem::exists(window.SettingsFileName()));

  Settings([&] {
    EXPECT_NE(List("cbMidiIn")->itemText(in).toStdString().find(sampler.Name() + ":out"),
              std::string::npos);
    List("cbMidiIn")->setCurrentIndex(in);
    List("cbMidiOut")->setCurrentIndex(out);
    Click("btnOk");
  });
  EXPECT_EQ(Stored(kMidiInKey), in);
  EXPECT_EQ(Stored(kMidiOutKey), out);
  // And their names beside the numbers, which Send and Receive go by.
  const TMidiDevices named = ReadMidiDevices(window.SettingsFileName());
  EXPECT_EQ(named.InName, "JACK: " + sampler.Name() + ":out");
  EXPECT_EQ(named.OutName, "JACK: " + sampler.Name() + ":in");

  // The stored ports are selected; text that names no port stores -1.
  Settings([&] {
    EXPECT_EQ(List("cbMidiIn")->currentIndex(), in);
    EXPECT_EQ(List("cbMidiOut")->currentIndex(), out);
    QLineEdit* edit = List("cbMidiIn")->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, "no such port");
    Click("btnOk");
  });
  EXPECT_EQ(Stored(kMidiInKey), -1);
  EXPECT_EQ(Stored(kMidiOutKey), out);
  // Which every reader takes as the first port.
  EXPECT_EQ(ReadMidiDevices(window.SettingsFileName()).In, 0);
}

// The stored names choose the ports wherever they are listed now, the numbers
// only where no name is stored; a stored port that is gone is shown by its
// name and kept by OK, as it may be back for the next transfer.
TEST_F(SettingsDialogTest, TheStoredPortsAreSelectedByTheirNames) {
  TSamplerProcess first, second;
  ASSERT_TRUE(first.Ready());
  ASSERT_TRUE(second.Ready());
  const auto inName = [](const TSamplerProcess& s) { return "JACK: " + s.Name() + ":out"; };
  const auto outName = [](const TSamplerProcess& s) { return "JACK: " + s.Name() + ":in"; };
  struct Case {
    TMidiDevices stored;
    int in, out;
  };
  const Case cases[] = {
      {{first.InputDevice(), first.OutputDevice(), inName(second), outName(second)},
       second.InputDevice(),
       second.OutputDevice()},
      {{second.InputDevice(), second.OutputDevice(), "", ""},
       second.InputDevice(),
       second.OutputDevice()},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteMidiDevices(c.stored, window.SettingsFileName()));
    Settings([&] {
      EXPECT_EQ(List("cbMidiIn")->currentIndex(), c.in);
      EXPECT_EQ(List("cbMidiOut")->currentIndex(), c.out);
      Click("btnCancel");
    });
  }

  const TMidiDevices gone{first.InputDevice(), first.OutputDevice(), "JACK: gone:out",
                          outName(second)};
  ASSERT_TRUE(WriteMidiDevices(gone, window.SettingsFileName()));
  Settings([&] {
    EXPECT_EQ(List("cbMidiIn")->currentIndex(), -1);
    EXPECT_EQ(List("cbMidiIn")->currentText().toStdString(), "JACK: gone:out");
    EXPECT_EQ(List("cbMidiOut")->currentIndex(), second.OutputDevice());
    Click("btnOk");
  });
  const TMidiDevices kept = ReadMidiDevices(window.SettingsFileName());
  EXPECT_EQ(kept.In, gone.In);
  EXPECT_EQ(kept.InName, gone.InName);
  EXPECT_EQ(kept.Out, second.OutputDevice());
  EXPECT_EQ(kept.OutName, gone.OutName);
}

}  // namespace
}  // namespace tolmira
