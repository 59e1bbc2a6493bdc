// The port manager: device lists, status shapes and hints, selection by name,
// port objects that could not be created, and the end of the program.
#include <QApplication>
#include <QComboBox>

#include "../main/MainWindowFixture.h"
#include "LogView.h"
#include "MidiPortManager.h"
#include "StatusShape.h"

namespace {

// Lime is expected of an open port and red of a closed or refused one; grey is expected of the
// output shape during its opening wait, and when it has no port object.
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kLime(0x00, 0xFF, 0x00);
const QColor kGrey(0x80, 0x80, 0x80);

// Pairs a shape's colour with its hint, so one check compares both.
struct Look {
  QColor color;
  QString hint;
};

class PortManagerTest : public MainWindowFixture {
 protected:
  // In and Out read the shapes when called, so each check sees them as the calls before it left
  // them.
  static Look In() { return {fmMain->shMidiIn->BrushColor(), fmMain->shMidiIn->Hint()}; }
  static Look Out() { return {fmMain->shMidiOut->BrushColor(), fmMain->shMidiOut->Hint()}; }
};

// EXPECT rather than ASSERT, so a wrong colour and a wrong hint are both reported.
void ExpectLook(const Look& actual, const QColor& color, const QString& hint) {
  EXPECT_EQ(actual.color, color);
  EXPECT_EQ(actual.hint, hint);
}

TEST_F(PortManagerTest, InputPortGetsItsSettingsAtCreation) {
  Start();
  EXPECT_EQ(MidiInPort->Capacity(), 4095);
  EXPECT_EQ(MidiInPort->SysexBufferCount(), 16);
  EXPECT_EQ(MidiInPort->SysexBufferSize(), 63999);
  EXPECT_EQ(MidiInPort->FilteredMessages(), TMidiMsgFilter{msgActiveSensing});
  // The queued header count equals the sysex buffer count, so every sysex buffer was handed to the
  // services when the input opened.
  EXPECT_EQ(midi->QueuedInputHeaders(), 16u);
}

TEST_F(PortManagerTest, ShapesAndHintsFollowOpenAndClose) {
  Start();
  ExpectLook(In(), kLime, "Port MidiIn ouvert");
  ExpectLook(Out(), kLime, "Port MidiOut ouvert");

  MidiIn_Close();
  MidiOut_Close();
  ExpectLook(In(), kRed, "Port MidiIn fermé");
  ExpectLook(Out(), kRed, "Port MidiOut fermé");

  // Closing a closed port changes neither its colour nor its hint.
  MidiIn_Close();  // already closed
  MidiOut_Close();
  ExpectLook(In(), kRed, "Port MidiIn fermé");
  ExpectLook(Out(), kRed, "Port MidiOut fermé");

  MidiIn_Open();
  MidiOut_Open();
  ExpectLook(In(), kLime, "Port MidiIn ouvert");
  ExpectLook(Out(), kLime, "Port MidiOut ouvert");
}

TEST_F(PortManagerTest, ShapesShowTheTransitionalColoursDuringTheOpeningWait) {
  Start();
  MidiIn_Close();
  MidiOut_Close();
  std::vector<QColor> during;
  // Each wait pushes the input's colour, then the output's. During[0] is thus the input at its
  // first wait, still red, and during[1] is the output at its own first wait, grey.
  clock.OnWait = [&] {
    during.push_back(fmMain->shMidiIn->BrushColor());
    during.push_back(fmMain->shMidiOut->BrushColor());
  };
  MidiIn_Open();
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(during.front(), kRed);
  during.clear();
  MidiOut_Open();
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(during[1], kGrey);
}

TEST_F(PortManagerTest, OpeningsWaitMoreThan200Milliseconds) {
  Start();
  MidiOut_Close();
  const uint32_t before = clock.Now;
  MidiOut_Open();
  // Closing and reopening the output moves the test clock by exactly 201.
  EXPECT_EQ(clock.Now - before, 201u);
}

TEST_F(PortManagerTest, FailedOpensShowRedAndOnlyTheOutputChangesItsHint) {
  Start();
  MidiIn_Close();
  MidiOut_Close();
  MidiPorts().SetState(mpkIn, TPortState::Closed, "earlier");
  midi->FailNext("midiInOpen", MMSYSERR_ALLOCATED);
  midi->FailNext("midiOutOpen", MMSYSERR_ALLOCATED);
  MidiPorts().SetState(mpkOut, TPortState::Closed, "earlier");
  const uint32_t before = clock.Now;
  MidiIn_Open();
  EXPECT_EQ(clock.Now, before);  // no wait after a refused input
  MidiOut_Open();
  EXPECT_GT(clock.Now - before, 200u);  // the output waits all the same
  // A refused input open keeps the hint set earlier, while a refused output open replaces it with
  // the closed text. Neither refusal is logged.
  ExpectLook(In(), kRed, "earlier");
  ExpectLook(Out(), kRed, "Port MidiOut fermé");
  EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(PortManagerTest, EnumerationListsNamesInOrderWithDuplicatesAndRestoresTheCursor) {
  // The first list gives the input names and the second the output names. Duplicates are kept in
  // order, and selecting "Twin" takes its first entry, index 0, while "Solo" is index 2.
  Start({{"Twin", "Twin", "Solo"}, {"Out A", "Out B"}});
  ASSERT_EQ(fmMain->cbMIDIIn->count(), 3);
  EXPECT_EQ(fmMain->cbMIDIIn->itemText(1), "Twin");
  EXPECT_EQ(fmMain->cbMIDIIn->currentIndex(), 0);
  EXPECT_EQ(fmMain->cbMIDIOut->count(), 2);
  // No override cursor remains once the enumeration is done.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  MidiIn_Close();
  MidiIn_SelectByName("Solo");
  EXPECT_EQ(MidiInPort->DeviceID(), 2u);
  MidiIn_SelectByName("Twin");
  EXPECT_EQ(MidiInPort->DeviceID(), 0u);
  MidiIn_SelectByName("Nobody");  // no error, the choice stays
  EXPECT_EQ(MidiInPort->DeviceID(), 0u);
}

TEST_F(PortManagerTest, SelectingWhileOpenIsIgnored) {
  Start({{"A", "B"}, {"X", "Y"}});
  MidiIn_SelectByName("B");
  MidiOut_SelectByName("Y");
  // Both ports keep the first device, because selection is ignored while they are open.
  EXPECT_EQ(MidiInPort->ProductName(), "A");
  EXPECT_EQ(MidiOutPort->ProductName(), "X");
}

// A device that cannot be read (gone between the count and the reading) is
// left out of its list, input or output; the enumeration goes on.
TEST_F(PortManagerTest, AnUnreadableDeviceIsLeftOutOfEitherList) {
  Start({{"In A", "In B"}, {"Out A", "Out B"}});
  // Input 0 and output 1 fail, leaving In B and Out A; the handler cleared just below must be
  // connected again by the enumeration.
  midi->FailInputCaps(0, MMSYSERR_NODRIVER);
  midi->FailOutputCaps(1, MMSYSERR_NODRIVER);
  MidiIn_Close();
  MidiOut_Close();
  window->MemoLog->Clear();
  MidiOutPort->SetOnMidiOutput(nullptr);
  EXPECT_NO_THROW(MidiPorts_Enumerate());
  EXPECT_EQ(fmMain->cbMIDIIn->count(), 1);
  EXPECT_EQ(fmMain->cbMIDIIn->itemText(0), "In B");
  EXPECT_EQ(fmMain->cbMIDIOut->count(), 1);
  EXPECT_EQ(fmMain->cbMIDIOut->itemText(0), "Out A");
  EXPECT_TRUE(MidiOutPort->OnMidiOutput());
  EXPECT_TRUE(MidiInPort->OnMidiInput());
  EXPECT_TRUE(LogLines().isEmpty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PortManagerTest, NoDevicesStillConnectTheNotifications) {
  Start({{}, {}});
  // One log line for each empty list, input first.
  EXPECT_EQ(LogLines(), (QStringList{"Aucun port MIDI In trouvé !", "Aucun port MIDI Out trouvé !"}));
  EXPECT_TRUE(MidiInPort->OnMidiInput());
  EXPECT_TRUE(MidiInPort->OnOverflow());
  EXPECT_TRUE(MidiOutPort->OnMidiOutput());
}

TEST_F(PortManagerTest, MissingPortObjectsMakeEveryOperationANoOp) {
  Start();
  MidiIn_Close();
  MidiOut_Close();
  // Without port objects, enumerating logs as if there were no devices, and opening, selecting and
  // combo changes neither wait nor touch the shapes.
  MidiInPort.reset();
  MidiOutPort.reset();
  window->MemoLog->Clear();
  MidiPorts_Enumerate();
  EXPECT_EQ(LogLines(), (QStringList{"Aucun port MIDI In trouvé !", "Aucun port MIDI Out trouvé !"}));
  EXPECT_EQ(fmMain->cbMIDIIn->count(), 0);

  MidiPorts().SetState(mpkIn, TPortState::Closed, "kept");
  MidiPorts().SetState(mpkOut, TPortState::Closed, "kept");
  const uint32_t before = clock.Now;
  MidiIn_Open();
  MidiOut_Open();
  MidiIn_SelectByName("Keyboard");
  MidiOut_SelectByName("Synth A");
  window->cbMIDIInChange(window->cbMIDIIn);
  window->cbMIDIOutChange(window->cbMIDIOut);
  EXPECT_EQ(clock.Now, before);
  ExpectLook(In(), kRed, "kept");
  ExpectLook(Out(), kGrey, "kept");
  EXPECT_FALSE(midi->InputOpen());
}

TEST_F(PortManagerTest, TheEndClosesAndFreesBothPortsWithoutTouchingTheShapes) {
  Start();
  // Ending sets ShuttingDown, closes and frees both ports, and leaves the shapes lime.
  MidiPorts_End();
  EXPECT_TRUE(ShuttingDown);
  EXPECT_EQ(MidiInPort, nullptr);
  EXPECT_EQ(MidiOutPort, nullptr);
  EXPECT_FALSE(midi->InputOpen());
  EXPECT_FALSE(midi->OutputOpen());
  ExpectLook(In(), kLime, "Port MidiIn ouvert");
  ExpectLook(Out(), kLime, "Port MidiOut ouvert");
}

}  // namespace
