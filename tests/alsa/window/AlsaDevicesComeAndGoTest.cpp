// ALSA devices that come and go under the main window: the scenarios of every
// back end (DevicesComeAndGoScenarios.h) with devices of the test's own
// (sequencer clients) and with the "Virtual Raw MIDI" card unplugged and
// plugged back, and what only the sequencer does: identical devices, told
// apart by a number, and a device back under another client number.
#include "AlsaDeviceRigs.h"
#include "DevicesComeAndGoScenarios.h"
#include "backends/SystemMidiServices.h"

INSTANTIATE_TEST_SUITE_P(Alsa, DevicesComeAndGo,
                         ::testing::Values(DeviceRigKind{"SequencerClients", &AlsaClientDeviceRig::Make},
                                           DeviceRigKind{"VirtualRawMidiCard", &AlsaCardDeviceRig::Make}),
                         RigName);

namespace {

using namespace std::chrono_literals;

QString DeviceOf(const std::string& client, const std::string& port = "port") {
  return QString::fromStdString(client + ":" + port + " (ALSA)");
}

class AlsaDevicesComeAndGo : public DevicesComeAndGoFixture {
 protected:
  void SetUp() override {
    realWaits = true;
    if (const std::string why = WhyNotTheVmSequencer(); !why.empty()) GTEST_SKIP() << why;
    Boot(CreateSystemMidiServices());
  }

  void ChooseOnBothPorts(const QString& device) {
    ASSERT_TRUE(Choose(window->cbMIDIIn, device)) << device.toStdString();
    ASSERT_TRUE(Choose(window->cbMIDIOut, device)) << device.toStdString();
    ASSERT_TRUE(Port(mpkIn).open && Port(mpkOut).open);
    ClearLog();
  }

  // Both ports open on the device, and the sequencer shows them connected
  // to that very client.
  static bool OpenOnClient(int client) {
    return Port(mpkIn).open && Port(mpkOut).open && Port(mpkIn).awaited.isEmpty() &&
           Port(mpkOut).awaited.isEmpty() && ConnectedToOrvalis(client, true) && ConnectedToOrvalis(client, false);
  }

  // A note from the device shows in the log, and one from the program reaches it.
  void ExpectTrafficWith(SequencerTestClient& device) {
    ClearLog();
    ASSERT_TRUE(device.Send({0x95, 0x21, 0x22}));
    EXPECT_TRUE(WaitForLogLines(1)) << Log();
    EXPECT_EQ(LogLines(), QStringList{"[MIDI-In] - 95 21 22 (Note On)"});
    MidiOut_SendBytes(std::vector<uint8_t>{0xB1, 0x07, 0x33}, 3, true);
    EXPECT_EQ(device.Read(3), (std::vector<uint8_t>{0xB1, 0x07, 0x33}));
  }
};

TEST_F(AlsaDevicesComeAndGo, TwoIdenticalDevicesKeepTheirNamesWhileTheOtherComesAndGoes) {
  auto first = SequencerTestClient::Open("Twin");
  ASSERT_TRUE(first);
  auto second = SequencerTestClient::Open("Twin");
  ASSERT_TRUE(second);
  const QString plain = DeviceOf("Twin");
  const QString numbered = QString::fromStdString("Twin:port #2 (ALSA)");
  ASSERT_TRUE(PumpUntil([&] { return window->cbMIDIIn->findText(numbered) >= 0; }));
  EXPECT_EQ(window->cbMIDIIn->findText(plain) + 1, window->cbMIDIIn->findText(numbered))
      << "numbered in the sequencer's order";
  ChooseOnBothPorts(numbered);
  ExpectTrafficWith(*second);

  // The first goes: the second keeps its name, and its ports stay open.
  ClearLog();
  const HMIDI in = Port(mpkIn).handle;
  first.reset();
  ASSERT_TRUE(PumpUntil([&] { return window->cbMIDIIn->findText(plain) < 0; }));
  EXPECT_EQ(window->cbMIDIIn->currentText(), numbered);
  EXPECT_EQ(Port(mpkIn).handle, in);
  EXPECT_TRUE(Port(mpkIn).awaited.isEmpty());
  EXPECT_EQ(LogLines(), QStringList{});

  // One like it comes: it takes the free name.
  first = SequencerTestClient::Open("Twin");
  ASSERT_TRUE(first);
  ASSERT_TRUE(PumpUntil([&] { return window->cbMIDIIn->findText(plain) >= 0; }));
  EXPECT_GE(window->cbMIDIIn->findText(numbered), 0);
  EXPECT_EQ(window->cbMIDIIn->currentText(), numbered);
  EXPECT_EQ(Port(mpkIn).handle, in);
  ExpectTrafficWith(*second);
  EXPECT_EQ(first->Read(1, 200ms), std::vector<uint8_t>{}) << "the other one is not connected";
}

TEST_F(AlsaDevicesComeAndGo, ADeviceBackUnderAnotherSequencerNumberIsOpenedAgain) {
  const QString roaming = DeviceOf("Roaming Pads");
  auto device = SequencerTestClient::Open("Roaming Pads");
  ASSERT_TRUE(device);
  const int before = device->Client();
  ASSERT_TRUE(PumpUntil([&] { return window->cbMIDIIn->findText(roaming) >= 0; }));
  ChooseOnBothPorts(roaming);

  device.reset();
  ASSERT_TRUE(PumpUntil([] { return !Port(mpkIn).awaited.isEmpty() && !Port(mpkOut).awaited.isEmpty(); })) << Log();
  auto other = SequencerTestClient::Open("Something Else");  // takes the number
  ASSERT_TRUE(other);
  ClearLog();
  device = SequencerTestClient::Open("Roaming Pads");
  ASSERT_TRUE(device);
  ASSERT_NE(device->Client(), before);
  ASSERT_TRUE(PumpUntil([&] { return OpenOnClient(device->Client()); })) << Log();
  ExpectOpenOn(mpkIn, roaming);
  ExpectOpenOn(mpkOut, roaming);
  EXPECT_EQ(LogLines(), (QStringList{"Périphérique MIDI In de retour, port rouvert : " + roaming,
                                     "Périphérique MIDI Out de retour, port rouvert : " + roaming}));
  ExpectTrafficWith(*device);
}

}  // namespace
