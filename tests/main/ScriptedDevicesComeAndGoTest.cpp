// Devices that come and go, on the scriptable back end: the scenarios of
// every back end (DevicesComeAndGoScenarios.h), and those that only a
// scripted back end can play: notices that come late, during an open or after
// the end, opens that the device refuses, lists empty at the start.
#include "DevicesComeAndGoScenarios.h"
#include "ScriptedDeviceRig.h"

INSTANTIATE_TEST_SUITE_P(Scripted, DevicesComeAndGo,
                         ::testing::Values(DeviceRigKind{"ScriptedDevices", &ScriptedDeviceRig::Make}), RigName);

namespace {

class ScriptedDevicesComeAndGo : public DevicesComeAndGoFixture {
 protected:
  void StartWithTwoOfEach() {
    Start({{"Keyboard", "Pads"}, {"Synth A", "Synth B"}});
    ASSERT_TRUE(Port(mpkIn).open);
    ASSERT_TRUE(Port(mpkOut).open);
    ClearLog();
  }

  void Notify() {
    midi->NotifyDevicesChanged();
    Pump();
  }
};

TEST_F(ScriptedDevicesComeAndGo, ADeviceGoneAndBackBetweenTwoNoticesIsReopened) {
  // The notice may come late: the port's handle is dead although a device of
  // that name is listed again.
  StartWithTwoOfEach();
  midi->RemoveInputDevice("Keyboard");
  midi->AddInputDevice("Keyboard");
  midi->RemoveOutputDevice("Synth A");
  midi->AddOutputDevice("Synth A");
  Notify();
  ExpectOpenOn(mpkIn, "Keyboard");
  ExpectOpenOn(mpkOut, "Synth A");
  EXPECT_EQ(LogLines(), (QStringList{"Périphérique MIDI In déconnecté : Keyboard",
                                     "Périphérique MIDI In de retour, port rouvert : Keyboard",
                                     "Périphérique MIDI Out déconnecté : Synth A",
                                     "Périphérique MIDI Out de retour, port rouvert : Synth A"}));
  ASSERT_TRUE(midi->DeliverShort(0x403C90));
  Pump();
  EXPECT_EQ(Port(mpkIn).messages, 1);
}

TEST_F(ScriptedDevicesComeAndGo, AChosenDeviceThatGoesWhileItsPortIsClosedIsAwaitedToo) {
  Start({{"Keyboard"}, {"Synth A", "Synth B"}}, [](TestMidiServices& m) {
    m.FailNext("midiOutOpen", MIDIERR_NOTREADY);  // busy at start
  });
  ClearLog();
  ASSERT_FALSE(Port(mpkOut).open);

  midi->RemoveOutputDevice("Synth A");
  Notify();
  ExpectWaitingFor(mpkOut, "Synth A");
  EXPECT_EQ(LogLines(), QStringList{"Périphérique MIDI Out déconnecté : Synth A"});

  midi->AddOutputDevice("Synth A");
  Notify();
  ExpectOpenOn(mpkOut, "Synth A");
}

TEST_F(ScriptedDevicesComeAndGo, AnAwaitedDeviceThatCannotBeOpenedYetIsTriedAgainAtTheNextNotice) {
  StartWithTwoOfEach();
  midi->RemoveOutputDevice("Synth A");
  Notify();
  midi->AddOutputDevice("Synth A");
  midi->FailNext("midiOutOpen", MIDIERR_NOTREADY);
  Notify();
  EXPECT_FALSE(Port(mpkOut).open);
  EXPECT_EQ(Port(mpkOut).awaited, "Synth A");
  EXPECT_EQ(window->shMidiOut->Hint(), "Port MidiOut fermé : périphérique déconnecté, en attente de son retour");
  EXPECT_EQ(window->cbMIDIOut->currentText(), "Synth A");

  Notify();
  ExpectOpenOn(mpkOut, "Synth A");
}

TEST_F(ScriptedDevicesComeAndGo, ANoticeDuringAnOpenIsHandledOnceTheOpenIsDone) {
  StartWithTwoOfEach();
  // The device goes while the input is being opened on it; its notice comes
  // during the open's wait.
  bool removed = false;
  clock.OnWait = [&] {
    if (removed) return;
    removed = true;
    midi->RemoveInputDevice("Pads");
    midi->NotifyDevicesChanged();
  };
  window->cbMIDIIn->setCurrentIndex(window->cbMIDIIn->findText("Pads"));
  clock.OnWait = nullptr;
  ASSERT_TRUE(removed);
  Pump();
  ExpectWaitingFor(mpkIn, "Pads");
  EXPECT_EQ(LogLines(), QStringList{"Périphérique MIDI In déconnecté : Pads"});
}

TEST_F(ScriptedDevicesComeAndGo, ListsThatWereEmptyFillWithoutChoosingForTheUser) {
  Start({{}, {}});
  midi->AddInputDevice("Keyboard");
  midi->AddOutputDevice("Synth A");
  Notify();
  EXPECT_EQ(Entries(window->cbMIDIIn), QStringList{"Keyboard"});
  EXPECT_EQ(Entries(window->cbMIDIOut), QStringList{"Synth A"});
  EXPECT_EQ(window->cbMIDIIn->currentIndex(), -1);
  EXPECT_EQ(window->cbMIDIOut->currentIndex(), -1);
  EXPECT_FALSE(Port(mpkIn).open);
  EXPECT_FALSE(Port(mpkOut).open);

  window->cbMIDIIn->setCurrentIndex(0);
  window->cbMIDIOut->setCurrentIndex(0);
  ExpectOpenOn(mpkIn, "Keyboard");
  ExpectOpenOn(mpkOut, "Synth A");
}

TEST_F(ScriptedDevicesComeAndGo, NoticesAfterTheCloseRequestOrTheEndChangeNothing) {
  StartWithTwoOfEach();
  window->close();
  midi->RemoveInputDevice("Keyboard");
  Notify();
  EXPECT_TRUE(Port(mpkIn).awaited.isEmpty());
  EXPECT_EQ(Entries(window->cbMIDIIn), (QStringList{"Keyboard", "Pads"}));

  MidiPorts_End();
  midi->NotifyDevicesChanged();
  Pump();
  EXPECT_EQ(Entries(window->cbMIDIIn), (QStringList{"Keyboard", "Pads"}));
}

}  // namespace
