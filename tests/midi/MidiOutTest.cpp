/*
 * Checks TMidiOutput, the MIDI output port, against the fake platform layer `midi` from PortTest.
 * That fake lets a test add or remove devices, fail the next call to a named platform operation,
 * hold back long-message completions and count calls. The tests follow a port through its whole
 * life: choosing a device by id, name or technology, opening and closing, sending short and long
 * messages, and error texts per context. They also cover volume, patch caching and the completion
 * notices that reach the port through its TMidiWindow child. SharedBlockCount is compared before
 * and after to show that records and headers are freed on every path.
 */
#include "MidiOut.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "MidiWindow.h"
#include "PortTestFixture.h"

namespace {

// Fixture whose OpenPort builds the usual two-device setup. The port lives in an optional so a
// test can destroy it mid-run with port_.reset(), as DestroyedOutputPort does.
class MidiOutTest : public PortTest {
 protected:
  // An open port on "Synth A" (id 0) of two devices.
  TMidiOutput& OpenPort() {
    midi->AddOutputDevice("Synth A");
    // Only "Synth B" reports volume support; ChangeDevice later moves the port onto this id 1.
    midi->AddOutputDevice("Synth B", MOD_SYNTH, MIDICAPS_VOLUME);
    // The port is built after both devices exist and is then pointed at id 0 before opening.
    port_.emplace();
    port_->SetDeviceID(0);
    // EXPECT rather than ASSERT, so a failed open still returns the port and the test goes on to
    // report later mismatches.
    EXPECT_TRUE(port_->Open());
    return *port_;
  }

  std::optional<TMidiOutput> port_;
};

}  // namespace

// A new port starts closed on id 0 but has not yet read that device's capabilities. So the name is
// empty and midiOutGetDevCaps is never called.
TEST_F(MidiOutTest, CreationReadsTheCountButNoDevice) {
  midi->AddOutputDevice("Synth A");
  midi->AddOutputDevice("Synth B");
  TMidiOutput port;
  EXPECT_EQ(port.State(), mosClosed);
  EXPECT_EQ(port.NumDevs(), 2);
  EXPECT_EQ(port.DeviceID(), 0u);
  EXPECT_EQ(port.ProductName(), "");
  EXPECT_FALSE(port.FullResetOnClose());
  EXPECT_EQ(midi->CallCount("midiOutGetDevCaps"), 0);
  // Both counts follow a device added after construction, so they are read from the platform on
  // each call, not cached.
  midi->AddOutputDevice("Synth C");
  EXPECT_EQ(port.DeviceCount(), 3u);
  EXPECT_EQ(port.NumDevs(), 3);
}

TEST_F(MidiOutTest, SelectingAnIdCopiesItsCapabilitiesAndFiresOnDeviceChanged) {
  midi->AddOutputDevice("Synth A");
  const uint32_t id = midi->AddOutputDevice("FM Box", MOD_FMSYNTH, 0x0F);
  MIDIOUTCAPS& caps = midi->OutputCaps(id);
  caps.wMid = 7;
  caps.wPid = 8;
  caps.vDriverVersion = 0x0502;
  caps.wVoices = 32;
  caps.wNotes = 16;
  caps.wChannelMask = 0x00FF;
  // Overwrites the MOD_FMSYNTH given above. The port reads only the low byte, 0x04, so
  // Technology() must still be opt_FMSynth.
  caps.wTechnology = 0x0304;  // only the low byte counts
  TMidiOutput port;
  int changed = 0;
  // The handler must fire once per successful selection, with the port itself as sender.
  port.SetOnDeviceChanged([&](QObject* sender) {
    EXPECT_EQ(sender, &port);
    ++changed;
  });
  port.SetDeviceID(id);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(port.DeviceID(), id);
  EXPECT_EQ(port.ProductName(), "FM Box");
  EXPECT_EQ(port.MID(), 7);
  EXPECT_EQ(port.PID(), 8);
  EXPECT_EQ(port.DriverVersion(), 0x0502u);
  EXPECT_EQ(port.Technology(), opt_FMSynth);
  EXPECT_EQ(port.Voices(), 32);
  EXPECT_EQ(port.Notes(), 16);
  EXPECT_EQ(port.ChannelMask(), 0x00FF);
  // 0x0F sets all four support bits, so every Supports* query below is true.
  EXPECT_EQ(port.Support(), 0x0Fu);
  EXPECT_TRUE(port.SupportsCaching() && port.SupportsStreaming() && port.SupportsVolumeControl() &&
              port.SupportsStereoVolumeControl());
}

TEST_F(MidiOutTest, TheMapperIdIsAcceptedWithoutDevicesAndAnIdPastTheCountIsRefused) {
  TMidiOutput port;
  // MIDI_MAPPER is outside the normal id range but is accepted even with zero devices, with a
  // fixed name and technology.
  port.SetDeviceID(MIDI_MAPPER);  // accepted with no device at all
  EXPECT_EQ(port.DeviceID(), MIDI_MAPPER);
  EXPECT_EQ(port.ProductName(), "MIDI Mapper");
  EXPECT_EQ(port.Technology(), opt_Mapper);
  midi->AddOutputDevice("Synth A");
  // With one device, id 1 is past the count. It is refused and the previous id (the mapper) is
  // kept.
  EXPECT_THROW_TEXT(port.SetDeviceID(1), EMidiOutputError, "Invalid device ID");
  EXPECT_EQ(port.DeviceID(), MIDI_MAPPER);
}

// A capability read that fails part-way leaves the port half-updated: the id is new, but the name
// is still the old device's.
TEST_F(MidiOutTest, AFailedCapabilityReadKeepsTheNewIdWithTheOldValues) {
  midi->AddOutputDevice("Synth A");
  midi->AddOutputDevice("Synth B");
  midi->FailOutputCaps(1, MMSYSERR_NODRIVER);
  TMidiOutput port;
  port.SetDeviceID(0);
  // The handler is installed after the first selection, so only the failing second selection could
  // count.
  int changed = 0;
  port.SetOnDeviceChanged([&](QObject*) { ++changed; });
  EXPECT_THROW_TEXT(port.SetDeviceID(1), EMidiOutputError,
                    "No MIDI driver is installed.");
  EXPECT_EQ(port.DeviceID(), 1u);
  EXPECT_EQ(port.ProductName(), "Synth A");
  EXPECT_EQ(port.Error(), MMSYSERR_NODRIVER);
  // No device-changed event fires when the capability read fails.
  EXPECT_EQ(changed, 0);
}

namespace {

// One case of selection by name: the devices to create, the name sought, and the code the mapper's
// capability read fails with (0 leaves it readable).
struct NameCase {
  const char* name;
  std::vector<std::string> devices;
  std::string wanted;
  uint32_t mapperCapsFailure;
  // With an id set, the search must succeed there; without one it must raise `error`.
  std::optional<uint32_t> id;  // none: expect `error`
  std::string error;
};

// Names the case in test listings.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class OutputSelectionByName : public PortTest, public ::testing::WithParamInterface<NameCase> {};

}  // namespace

// The name search reads the mapper's capabilities first. When that read fails, the whole search
// stops with the platform's error, even if a later device has the name.
TEST_P(OutputSelectionByName, FollowsTheSearchOrder) {
  const NameCase& c = GetParam();
  for (const auto& name : c.devices) midi->AddOutputDevice(name);
  midi->FailOutputCaps(MIDI_MAPPER, c.mapperCapsFailure);
  TMidiOutput port;
  if (c.id) {
    port.SetProductName(c.wanted);
    EXPECT_EQ(port.DeviceID(), *c.id);
    EXPECT_EQ(port.ProductName(), c.wanted);
  } else {
    EXPECT_THROW_TEXT(port.SetProductName(c.wanted), EMidiOutputError, c.error);
    if (c.mapperCapsFailure != 0) {
      // Exactly one capability read happened, the mapper's, so no numbered device was looked at.
      EXPECT_EQ(midi->CallCount("midiOutGetDevCaps"), 1);  // the search ends at the mapper
      EXPECT_EQ(port.Error(), c.mapperCapsFailure);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputSelectionByName,
    ::testing::Values(
        NameCase{"MapperByItsName", {"Synth A"}, "MIDI Mapper", 0, MIDI_MAPPER, ""},
        NameCase{"PlainDevice", {"Synth A", "Synth B"}, "Synth B", 0, 1u, ""},
        NameCase{"DuplicateNamesGiveTheLowerId", {"X", "Twin", "Twin"}, "Twin", 0, 1u, ""},
        NameCase{"LetterCaseCounts", {"Synth A"}, "synth a", 0, std::nullopt,
                 "MIDI output Device synth a not installed"},
        NameCase{"SpacesCount", {"Synth A"}, "Synth A ", 0, std::nullopt,
                 "MIDI output Device Synth A  not installed"},
        NameCase{"UnreadableMapperEndsEverySearch", {"Synth A"}, "Synth A", MMSYSERR_NODRIVER,
                 std::nullopt, "No MIDI driver is installed."}),
    [](const auto& info) { return std::string(info.param.name); });

// After every device is gone, a name that matched before is reported as an invalid device ID, not
// as a name that is not installed.
TEST_F(MidiOutTest, ANameThatHasGoneIsAnInvalidId) {
  midi->AddOutputDevice("Synth A");
  TMidiOutput port;
  port.SetProductName("Synth A");
  midi->RemoveAllDevices();
  EXPECT_THROW_TEXT(port.SetProductName("Synth A"), EMidiOutputError, "Invalid device ID");
}

namespace {

// How a port seeks "Synth A", the first synth, which "Loopback" follows in
// the list.
struct Seek {
  // Case label shown in test listings.
  const char* name;
  // Makes the port select "Synth A", either by name or by its technology.
  std::function<void(TMidiOutput&)> seek;
};

void PrintTo(const Seek& seek, std::ostream* os) { *os << seek.name; }

// Fixture with "Synth A" at id 0 as the only MOD_SYNTH device and "Loopback" at id 1. Both ways of
// seeking therefore land on id 0.
class OutputSeek : public PortTest, public ::testing::WithParamInterface<Seek> {
 protected:
  OutputSeek() {
    midi->AddOutputDevice("Synth A", MOD_SYNTH);
    midi->AddOutputDevice("Loopback");
  }
  void SeekSynthA() { GetParam().seek(port); }

  TMidiOutput port;
};

}  // namespace

// The port bore a device that has gone; another device comes while the port
// seeks it again, between the search and the check of the id: the port must
// not move to the newcomer.
TEST_P(OutputSeek, ASoughtDeviceThatHasGoneIsNotReplacedByOneThatComesMeanwhile) {
  // Select "Synth A" once so the port carries its name before the device is removed.
  SeekSynthA();
  midi->RemoveOutputDevice("Synth A");
  // Inserts "Newcomer" during the second search, after the device list has been scanned, so it
  // could land on a freed id.
  midi->BeforeNext("midiOutGetNumDevs", [&] { midi->AddOutputDevice("Newcomer"); }, 1);
  // The second search must fail and must not accept whatever device now sits at an id it checks.
  EXPECT_THROW_TEXT(SeekSynthA(), EMidiOutputError, "Invalid device ID");
  // The failed seek leaves the previous selection untouched.
  EXPECT_EQ(port.ProductName(), "Synth A");
}

// The device goes right after the search found it: the port keeps bearing
// it, and opening fails, rather than the port moving to the device that
// took its id.
TEST_P(OutputSeek, ADeviceThatGoesRightAfterItWasFoundIsNotReplacedByTheNextOne) {
  const auto unplug = [&] { midi->RemoveOutputDevice("Synth A"); };
  // Unplugging just after the search counts the devices lets the search find "Synth A", but the
  // device is gone by the id check.
  midi->BeforeNext("midiOutGetNumDevs", unplug, 1);  // any count after the search's
  // If the device survives the selection, it is removed just before opening instead; either way
  // Open must fail.
  midi->BeforeNext("midiOutOpen", unplug);
  SeekSynthA();
  EXPECT_EQ(port.ProductName(), "Synth A");
  EXPECT_FALSE(port.Open());
  // A failed open does not re-read or replace the selection.
  EXPECT_EQ(port.ProductName(), "Synth A");
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputSeek,
                         ::testing::Values(Seek{"ByName", [](TMidiOutput& port) { port.SetProductName("Synth A"); }},
                                           Seek{"ByTechnology",
                                                [](TMidiOutput& port) { port.SetTechnology(opt_Synth); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Selection by technology takes the lowest id with that technology. "Port" at id 0 is skipped, so
// opt_Synth gives id 1, "Synth 1".
TEST_F(MidiOutTest, ATechnologySelectsItsFirstDeviceAndAMissingOneRaisesNamingIt) {
  midi->AddOutputDevice("Port", MOD_MIDIPORT);
  midi->AddOutputDevice("Synth 1", MOD_SYNTH);
  midi->AddOutputDevice("Synth 2", MOD_SYNTH);
  TMidiOutput port;
  port.SetTechnology(opt_Synth);
  EXPECT_EQ(port.DeviceID(), 1u);
  EXPECT_EQ(port.ProductName(), "Synth 1");
  port.SetTechnology(opt_Mapper);
  EXPECT_EQ(port.DeviceID(), MIDI_MAPPER);
  // When no device has the technology, the message names it in words ("FM Synth").
  EXPECT_THROW_TEXT(port.SetTechnology(opt_FMSynth), EMidiOutputError,
                    "MIDI output technology FM Synth not installed");
  // A value with no name, such as 9, is shown as its number in the message.
  EXPECT_THROW_TEXT(port.SetTechnology(static_cast<OutPortTech>(9)), EMidiOutputError,
                    "MIDI output technology 9 not installed");
}

// All three setters refuse to change the selection while the port is open, each with its own
// message, and the id stays 0.
TEST_F(MidiOutTest, SelectionIsRefusedWhileOpen) {
  TMidiOutput& port = OpenPort();
  EXPECT_THROW_TEXT(port.SetDeviceID(1), EMidiOutputError,
                    "Change to DeviceID while device was open");
  EXPECT_THROW_TEXT(port.SetProductName("Synth B"), EMidiOutputError,
                    "Change to ProductName while device was open");
  EXPECT_THROW_TEXT(port.SetTechnology(opt_Synth), EMidiOutputError,
                    "Change to Product Technology while device was open");
  EXPECT_EQ(port.DeviceID(), 0u);
}

namespace {

// A raw capability support mask and the feature set it must give.
struct SupportCase {
  const char* name;
  uint32_t support;
  TFeatureSet features;
};

void PrintTo(const SupportCase& c, std::ostream* os) { *os << c.name; }

class OutputSupportBits : public PortTest, public ::testing::WithParamInterface<SupportCase> {};

}  // namespace

TEST_P(OutputSupportBits, GiveFeatures) {
  const SupportCase& c = GetParam();
  midi->AddOutputDevice("Synth", MOD_SYNTH, c.support);
  TMidiOutput port;
  port.SetDeviceID(0);
  EXPECT_EQ(port.SupportedFeatures(), c.features);
}

// 5 gives caching and volume, 2 stereo volume alone, and 8 streaming. The bits in 0x30 map to no
// feature and are dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputSupportBits,
    ::testing::Values(
        SupportCase{"None", 0, {}},
        SupportCase{"CachingAndVolume", 5, {ftCaching, ftVolume}},
        SupportCase{"StereoVolumeAlone", 2, {ftStereoVolume}},
        SupportCase{"StreamingAmongUnknownBits", 8 | 0x30, {ftStreaming}},
        SupportCase{"Every", 0x0F, {ftCaching, ftStreaming, ftVolume, ftStereoVolume}}),
    [](const auto& info) { return std::string(info.param.name); });

// Open and Close return whether they changed the state. A repeated call is refused without effect.
TEST_F(MidiOutTest, OpenAndCloseReturnWhetherTheyActedAndClosingDoesNotReset) {
  TMidiOutput& port = OpenPort();
  EXPECT_EQ(port.State(), mosOpen);
  // A non-zero handle is the mark of an open port; it returns to 0 on close.
  EXPECT_NE(port.MIDIHandle(), 0u);
  EXPECT_FALSE(port.Open());  // already open: refused, still open
  EXPECT_EQ(port.State(), mosOpen);
  EXPECT_TRUE(port.Close());
  EXPECT_EQ(port.State(), mosClosed);
  EXPECT_EQ(port.MIDIHandle(), 0u);
  EXPECT_FALSE(port.Close());
  EXPECT_EQ(port.MIDIHandle(), 0u);
  // With FullResetOnClose left false, closing never sends a reset.
  EXPECT_EQ(midi->CallCount("midiOutReset"), 0);
  EXPECT_FALSE(midi->OutputOpen());
}

// A platform refusal is not raised: Open returns false, records the code in Error(), and frees the
// control record it had allocated.
TEST_F(MidiOutTest, RefusedOpenReturnsFalseAndReleasesTheRecord) {
  midi->AddOutputDevice("Synth A");
  TMidiOutput port;
  port.SetDeviceID(0);
  midi->FailNext("midiOutOpen", MMSYSERR_ALLOCATED);
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.State(), mosClosed);
  EXPECT_EQ(port.Error(), MMSYSERR_ALLOCATED);
  EXPECT_EQ(SharedBlockCount(), blocksBefore);
}

TEST_F(MidiOutTest, OpenWithoutMemoryForTheRecordRaises) {
  midi->AddOutputDevice("Synth A");
  TMidiOutput port;
  // With no shared block allowed, the control record cannot be allocated. Open raises before it
  // ever calls midiOutOpen.
  ScopedSharedBlockFailure noMemory(0);
  EXPECT_THROW_TEXT(port.Open(), EMidiOutputError,
                    "Not enough memory for the MIDI output control record");
  EXPECT_EQ(port.State(), mosClosed);
  EXPECT_EQ(midi->CallCount("midiOutOpen"), 0);
}

// With FullResetOnClose set, the device is reset before it is closed, in that order and with
// nothing in between.
TEST_F(MidiOutTest, FullResetOnCloseResetsFirst) {
  TMidiOutput& port = OpenPort();
  port.SetFullResetOnClose(true);
  // Clears the calls made by OpenPort so only Close's calls remain.
  midi->ClearCalls();
  EXPECT_TRUE(port.Close());
  const std::vector<std::string> expected{"midiOutReset", "midiOutClose"};
  EXPECT_EQ(midi->CallNames(), expected);
}

namespace {

// A failing platform operation, named by itself.
struct FailingOp {
  const char* op;
};

void PrintTo(const FailingOp& c, std::ostream* os) { *os << c.op; }

class OutputRefusedResetOrClose : public MidiOutTest,
                                  public ::testing::WithParamInterface<FailingOp> {};

}  // namespace

// Whether the reset or the close is refused, Close raises with the platform's text and the port
// stays open on the same handle.
TEST_P(OutputRefusedResetOrClose, LeavesThePortOpen) {
  TMidiOutput& port = OpenPort();
  port.SetFullResetOnClose(true);
  const HMIDI handle = port.MIDIHandle();
  // FailNext affects a single call, so the Close at the end of this test succeeds.
  midi->FailNext(GetParam().op, MIDIERR_STILLPLAYING);
  EXPECT_THROW_TEXT(port.Close(), EMidiOutputError, "The MIDI buffer is still with the device.");
  EXPECT_EQ(port.State(), mosOpen);
  EXPECT_EQ(port.MIDIHandle(), handle);
  EXPECT_EQ(port.Error(), MIDIERR_STILLPLAYING);
  EXPECT_TRUE(port.Close());
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputRefusedResetOrClose,
                         ::testing::Values(FailingOp{"midiOutReset"}, FailingOp{"midiOutClose"}),
                         [](const auto& info) { return std::string(info.param.op); });

// ChangeDevice closes the port, selects the new id and reopens only when asked. It returns whether
// the port ended up open.
TEST_F(MidiOutTest, ChangeDeviceClosesSelectsAndOptionallyOpens) {
  TMidiOutput& port = OpenPort();
  EXPECT_TRUE(port.ChangeDevice(1, true));
  EXPECT_EQ(port.State(), mosOpen);
  EXPECT_EQ(port.ProductName(), "Synth B");
  // Asking for the current id still closes, giving the second midiOutClose counted below.
  EXPECT_FALSE(port.ChangeDevice(1, false));  // the same id is not skipped
  EXPECT_EQ(port.State(), mosClosed);
  EXPECT_EQ(midi->CallCount("midiOutClose"), 2);
}

// Every send path checks the open state first and raises before calling the platform. NoteOn
// shares PutShort's message, while PutMidiEvent has its own for short and sysex events alike.
TEST_F(MidiOutTest, SendingOnAClosedPortRaisesWithoutTouchingTheDevice) {
  midi->AddOutputDevice("Synth A");
  TMidiOutput port;
  const uint8_t bytes[] = {0xF0, 0x7E, 0xF7};
  TMyMidiEvent shortEvent;
  shortEvent.MidiMessage = 0x90;
  TMyMidiEvent sysexEvent;
  sysexEvent.SetSysex(bytes, 3);
  EXPECT_THROW_TEXT(port.PutShort(0x90, 60, 100), EMidiOutputError,
                    "(Short Msg) Device not opened.");
  EXPECT_THROW_TEXT(port.PutLong(bytes, 3), EMidiOutputError, "(Long Msg) Device not opened.");
  EXPECT_THROW_TEXT(port.PutMidiEvent(shortEvent), EMidiOutputError, "MIDI Output device not open");
  EXPECT_THROW_TEXT(port.PutMidiEvent(sysexEvent), EMidiOutputError, "MIDI Output device not open");
  EXPECT_THROW_TEXT(port.NoteOn(0, 60, 100), EMidiOutputError, "(Short Msg) Device not opened.");
  EXPECT_EQ(midi->CallCount("midiOutShortMsg") + midi->CallCount("midiOutPrepareHeader"), 0);
}

// A zero-length long message is refused before any header is prepared.
TEST_F(MidiOutTest, AnEmptyLongMessageIsRefused) {
  TMidiOutput& port = OpenPort();
  const uint8_t byte = 0xF0;
  EXPECT_THROW_TEXT(port.PutLong(&byte, 0), EMidiOutputError,
                    "(Long Msg) There is no message to send.");
  EXPECT_EQ(midi->CallCount("midiOutPrepareHeader"), 0);
}

namespace {

struct NoMemoryCase {
  const char* name;
  int blocksThatExist;
};

void PrintTo(const NoMemoryCase& c, std::ostream* os) { *os << c.name; }

class OutputLongMessageWithoutMemory : public MidiOutTest,
                                       public ::testing::WithParamInterface<NoMemoryCase> {};

}  // namespace

// If either shared block for a long message (header or data) cannot be allocated, PutLong raises
// and frees whatever it did allocate.
TEST_P(OutputLongMessageWithoutMemory, RaisesAndLeaksNothing) {
  TMidiOutput& port = OpenPort();
  // The count now includes the control record held by the open port.
  const size_t withRecord = SharedBlockCount();
  const uint8_t bytes[] = {0xF0, 0x01, 0xF7};
  {
    // The argument is how many blocks may still be allocated before failing: 0 fails the header, 1
    // fails the data.
    ScopedSharedBlockFailure noMemory(GetParam().blocksThatExist);
    EXPECT_THROW_TEXT(port.PutLong(bytes, 3), EMidiOutputError,
                      "(Long Msg) Not enough memory for the message buffer.");
  }
  EXPECT_EQ(SharedBlockCount(), withRecord);
  EXPECT_EQ(midi->CallCount("midiOutPrepareHeader"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputLongMessageWithoutMemory,
                         ::testing::Values(NoMemoryCase{"NoBlockForTheHeader", 0},
                                           NoMemoryCase{"NoBlockForTheData", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct ErrorCase {
  const char* name;
  const char* op;  // failing platform operation
  MMRESULT code;
  std::string text;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class OutputSendFailure : public MidiOutTest, public ::testing::WithParamInterface<ErrorCase> {};

}  // namespace

// Each failing code becomes a context-prefixed text when that context lists the code. Otherwise it
// becomes the general platform text with no prefix, or the out-of-range text for an unknown code.
// In every case nothing is left pending, leaked or delivered.
TEST_P(OutputSendFailure, RaisesTheTextOfItsContextAndLeaksNothing) {
  const ErrorCase& c = GetParam();
  TMidiOutput& port = OpenPort();
  const size_t withRecord = SharedBlockCount();
  const uint8_t sysex[] = {0xF0, 0x43, 0x10, 0xF7};
  midi->FailNext(c.op, c.code);
  // midiOutLongMsg and midiOutPrepareHeader failures are both reached through PutLong.
  if (std::string(c.op) == "midiOutShortMsg") {
    EXPECT_THROW_TEXT(port.PutShort(0x90, 1, 2), EMidiOutputError, c.text);
  } else {
    EXPECT_THROW_TEXT(port.PutLong(sysex, sizeof sysex), EMidiOutputError, c.text);
  }
  // The failing code is kept in Error() as well as being raised.
  EXPECT_EQ(port.Error(), c.code);
  EXPECT_EQ(port.PendingLongMessages(), 0u);
  EXPECT_EQ(SharedBlockCount(), withRecord);
  EXPECT_TRUE(midi->ShortMessages().empty());
  EXPECT_TRUE(midi->LongMessages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputSendFailure,
    ::testing::Values(
        ErrorCase{"ShortMsgInvalidHandle", "midiOutShortMsg", 5,
                  "(Short Msg) The specified device handle is invalid."},
        ErrorCase{"ShortMsgNotReady", "midiOutShortMsg", 67,
                  "(Short Msg) The hardware is busy with other data."},
        ErrorCase{"ShortMsgBadOpenMode", "midiOutShortMsg", 70,
                  "(Short Msg) The application sent a message without a status byte to a stream "
                  "handle."},
        ErrorCase{"ShortMsgNoMemory", "midiOutShortMsg", 7,
                  "There is not enough memory for this MIDI operation."},
        ErrorCase{"ShortMsgUnknownCode", "midiOutShortMsg", 999,
                  "Specified error number is out of range"},
        ErrorCase{"LongMsgInvalidHandle", "midiOutLongMsg", 5,
                  "(Long Msg) The specified device handle is invalid."},
        ErrorCase{"LongMsgInvalidParameter", "midiOutLongMsg", 11,
                  "(Long Msg) The specified pointer or structure is invalid."},
        ErrorCase{"LongMsgUnprepared", "midiOutLongMsg", 64,
                  "(Long Msg) The buffer pointed to by lpMidiOutHdr has not been prepared."},
        ErrorCase{"LongMsgNotReady", "midiOutLongMsg", 67,
                  "(Long Msg) The hardware is busy with other data."},
        ErrorCase{"LongMsgBadOpenMode", "midiOutLongMsg", 70,
                  "A MIDI message was sent without a status byte."},
        ErrorCase{"PrepareHeaderInvalidHandle", "midiOutPrepareHeader", 5,
                  "(Prep Header) The specified device handle is invalid."},
        ErrorCase{"PrepareHeaderNoMemory", "midiOutPrepareHeader", 7,
                  "(Prep Header) The system is unable to allocate or lock memory."},
        ErrorCase{"PrepareHeaderInvalidParameter", "midiOutPrepareHeader", 11,
                  "(Prep Header) The specified address is invalid or the given stream buffer is "
                  "greater than 64K."},
        ErrorCase{"PrepareHeaderNotReady", "midiOutPrepareHeader", 67,
                  "The MIDI device is busy; try again later."}),
    [](const auto& info) { return std::string(info.param.name); });

// In the general context the text comes from the platform, so a forgotten code becomes "out of
// range". A context's own table does not depend on the platform, so code 5 keeps its short-message
// text.
TEST_F(MidiOutTest, ErrorTextOfTheGeneralContextIsThePlatformsText) {
  EXPECT_EQ(TMidiOutput::ErrorText(5, ecGeneral), "The handle does not belong to an open MIDI device.");
  // Code 64 is not in the short-message table, so the platform's text is returned without a
  // prefix.
  EXPECT_EQ(TMidiOutput::ErrorText(64, ecShortMsg), "The MIDI buffer has not been prepared.");
  midi->ForgetErrorText(5);
  EXPECT_EQ(TMidiOutput::ErrorText(5, ecGeneral), "Specified error number is out of range");
  EXPECT_EQ(MidiOutErrorText(4242), "Specified error number is out of range");
  EXPECT_EQ(TMidiOutput::ErrorText(5, ecShortMsg),
            "(Short Msg) The specified device handle is invalid.");
}

namespace {

struct ChannelCase {
  const char* name;
  std::function<void(TMidiOutput&)> send;
  uint32_t packed;
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class OutputChannelMessage : public MidiOutTest,
                             public ::testing::WithParamInterface<ChannelCase> {};

}  // namespace

// A short message is packed as status | channel in the low byte, first data byte << 8, and second
// data byte << 16, then sent as exactly one midiOutShortMsg.
TEST_P(OutputChannelMessage, PacksStatusChannelAndData) {
  const ChannelCase& c = GetParam();
  TMidiOutput& port = OpenPort();
  c.send(port);
  EXPECT_EQ(midi->ShortMessages(), std::vector<uint32_t>{c.packed}) << std::hex << c.packed;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputChannelMessage,
    ::testing::Values(
        ChannelCase{"NoteOnKeepsTheLowFourBitsOfTheChannel",
                    [](TMidiOutput& port) { port.NoteOn(0x13, 60, 100); }, 0x643C93},
        ChannelCase{"NoteOff", [](TMidiOutput& port) { port.NoteOff(1, 60, 0x40); }, 0x403C81},
        ChannelCase{"NoteAftertouchOnTheLastChannel",
                    [](TMidiOutput& port) { port.NoteAftertouch(15, 0x7F, 0x7F); }, 0x7F7FAF},
        ChannelCase{"ControllerChange", [](TMidiOutput& port) { port.ControllerChange(4, 7, 100); },
                    0x6407B4},
        ChannelCase{"ProgramChange", [](TMidiOutput& port) { port.ProgramChange(2, 5); }, 0x0005C2},
        ChannelCase{"ChannelAftertouchOnChannel255",
                    [](TMidiOutput& port) { port.ChannelAftertouch(0xFF, 0x22); }, 0x0022DF},
        ChannelCase{"ChangeInstrumentToTheLastProgram",
                    [](TMidiOutput& port) { port.ChangeInstrument(9, gmpGunshot); }, 0x007FC9},
        ChannelCase{"ChangeInstrumentToTheFirstProgram",
                    [](TMidiOutput& port) { port.ChangeInstrument(0, gmpAcousticGrandPiano); },
                    0x0000C0},
        ChannelCase{"PutShortOfASystemMessage",
                    [](TMidiOutput& port) { port.PutShort(0xF8, 0, 0); }, 0x0000F8}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Devices "Mono" (id 0) and "Stereo" (id 1); the port stays closed, as
// volume works on DeviceID, open or not.
struct VolumeCase {
  const char* name;
  uint32_t id;
  // The first argument lands in the high word. A mono device gets it in both words (0x00010001); a
  // stereo one gets it high and the second argument low (0x00010002).
  uint32_t set;          // what SetVolume(1, 2) passes
  // Reading takes left from the high word (3). A mono device repeats it for right, while a stereo
  // device reads right from the low word (4).
  uint16_t left, right;  // what a stored 0x00030004 reads as
};

void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

class OutputVolume : public PortTest, public ::testing::WithParamInterface<VolumeCase> {
 protected:
  OutputVolume() {
    midi->AddOutputDevice("Mono", MOD_SYNTH, MIDICAPS_VOLUME);
    midi->AddOutputDevice("Stereo", MOD_SYNTH, MIDICAPS_VOLUME | MIDICAPS_LRVOLUME);
  }
};

}  // namespace

// Volume is read and written by DeviceID on a closed port. A single-value SetVolume writes that
// value into both halves, and a single-value GetVolume returns the high word.
TEST_P(OutputVolume, IsWrittenAndReadInTheDevicesEncoding) {
  const VolumeCase& c = GetParam();
  TMidiOutput port;
  port.SetDeviceID(c.id);
  port.SetVolume(1, 2);
  EXPECT_EQ(midi->DeviceVolume(c.id), c.set);
  port.SetVolume(0x1234);
  EXPECT_EQ(midi->DeviceVolume(c.id), 0x12341234u);
  midi->SetDeviceVolume(c.id, 0x00030004);
  uint16_t left = 0;
  uint16_t right = 0;
  port.GetVolume(left, right);
  EXPECT_EQ(left, c.left);
  EXPECT_EQ(right, c.right);
  uint16_t mono = 0;
  port.GetVolume(mono);
  EXPECT_EQ(mono, 3);
  EXPECT_EQ(port.GetVolume(), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputVolume,
                         ::testing::Values(VolumeCase{"Mono", 0, 0x00010001, 3, 3},
                                           VolumeCase{"Stereo", 1, 0x00010002, 3, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Volume failures raise the platform's general text, with no context prefix.
TEST_F(MidiOutTest, AFailedVolumeCallRaisesThePlatformsText) {
  midi->AddOutputDevice("Stereo", MOD_SYNTH, MIDICAPS_VOLUME | MIDICAPS_LRVOLUME);
  TMidiOutput port;
  port.SetDeviceID(0);
  midi->FailNext("midiOutSetVolume", MMSYSERR_NODRIVER);
  EXPECT_THROW_TEXT(port.SetVolume(1), EMidiOutputError,
                    "No MIDI driver is installed.");
  midi->FailNext("midiOutGetVolume", MMSYSERR_INVALHANDLE);
  EXPECT_THROW_TEXT(port.GetVolume(), EMidiOutputError, "The handle does not belong to an open MIDI device.");
}

// CachePatches and CacheDrumPatches return success as a bool, store a failure code in Error() and
// do not raise.
TEST_F(MidiOutTest, CachingAndDriverMessagesReportResultsWithoutRaising) {
  TMidiOutput& port = OpenPort();
  TKeyPatchArray patches{};
  EXPECT_TRUE(port.CachePatches(0, patches, 1));
  midi->FailNext("midiOutCachePatches", MMSYSERR_NOMEM);
  EXPECT_FALSE(port.CachePatches(0, patches, 1));
  EXPECT_EQ(port.Error(), MMSYSERR_NOMEM);
  midi->FailNext("midiOutCacheDrumPatches", MMSYSERR_INVALPARAM);
  EXPECT_FALSE(port.CacheDrumPatches(3, patches, 0));
  EXPECT_EQ(port.Error(), MMSYSERR_INVALPARAM);

  midi->SetDriverMessageResult(42);
  // DriverMidiMessage passes the driver's result straight back and leaves Error() as it was.
  EXPECT_EQ(port.DriverMidiMessage(0x800, 1, 2), 42u);
  EXPECT_EQ(port.Error(), MMSYSERR_INVALPARAM);  // untouched
  const auto calls = midi->Calls();
  EXPECT_EQ(calls.back().op, "midiOutMessage");
  EXPECT_EQ(calls.back().args, (std::vector<uint64_t>{0, 0x800, 1, 2}));
}

// A sysex event is sent as one long message and uses only the sysex bytes, not MidiMessage or
// Data1. It stays pending until the driver completes it. The OnMidiOutput notice fires once per
// completion, and only when the message pump runs.
TEST_F(MidiOutTest, ASysexEventLeavesAsOneLongMessageAndMayGoAtOnce) {
  TMidiOutput& port = OpenPort();
  // Holds back completions so the pending count and the notices can be observed in steps.
  midi->SetAutoCompleteLongMessages(false);
  int done = 0;
  port.SetOnMidiOutput([&](QObject* sender) {
    EXPECT_EQ(sender, &port);
    ++done;
  });
  const std::vector<uint8_t> first{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
  const std::vector<uint8_t> second{0xF0, 0x43, 0xF7};
  for (const auto& bytes : {first, second}) {
    auto event = std::make_unique<TMyMidiEvent>();
    event->MidiMessage = 0x90;  // ignored when Sysex is set
    event->Data1 = 1;
    event->SetSysex(bytes.data(), static_cast<uint16_t>(bytes.size()));
    port.PutMidiEvent(*event);
    // The event is freed right after PutMidiEvent returns, so the port must not rely on the
    // event's own storage afterwards.
    event.reset();
  }
  EXPECT_EQ(midi->LongMessages(), (std::vector<std::vector<uint8_t>>{first, second}));
  EXPECT_TRUE(midi->ShortMessages().empty());
  EXPECT_EQ(port.PendingLongMessages(), 2u);
  Pump();
  EXPECT_EQ(done, 0);

  // Completes only the first message; one notice and one pending message remain.
  midi->CompleteLongMessages(1);
  Pump();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(port.PendingLongMessages(), 1u);
  midi->CompleteLongMessages();
  Pump();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(port.PendingLongMessages(), 0u);
  // Each completed header is unprepared once.
  EXPECT_EQ(midi->CallCount("midiOutUnprepareHeader"), 2);
}

// An event without sysex goes out as a short message: 0xB0 | 7 << 8 | 100 << 16 gives 0x6407B0.
// Its Time plays no part.
TEST_F(MidiOutTest, ShortEventsGoThroughPutShort) {
  TMidiOutput& port = OpenPort();
  TMyMidiEvent event;
  event.MidiMessage = 0xB0;
  event.Data1 = 7;
  event.Data2 = 100;
  event.Time = 12345;
  port.PutMidiEvent(event);
  EXPECT_EQ(midi->ShortMessages(), std::vector<uint32_t>{0x6407B0});
}

// A completion notice queued before Close is still handled afterwards: the header is released and
// the event fires.
TEST_F(MidiOutTest, CompletionAfterCloseStillReleasesTheHeaderAndFires) {
  TMidiOutput& port = OpenPort();
  int done = 0;
  port.SetOnMidiOutput([&](QObject*) { ++done; });
  const uint8_t bytes[] = {0xF0, 0x01, 0xF7};
  port.PutLong(bytes, 3);
  port.Close();  // the notice is still queued
  Pump();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(port.PendingLongMessages(), 0u);
}

namespace {

struct DestructionCase {
  const char* name;
  bool completedAtOnce;  // notices queued, or headers still with the driver
};

void PrintTo(const DestructionCase& c, std::ostream* os) { *os << c.name; }

class DestroyedOutputPort : public MidiOutTest,
                            public ::testing::WithParamInterface<DestructionCase> {};

}  // namespace

// Destroying the port with long messages outstanding, either completed with queued notices or
// still with the driver, frees every shared block and fires no event.
TEST_P(DestroyedOutputPort, ReleasesItsHeadersAndFiresNothing) {
  TMidiOutput& port = OpenPort();
  midi->SetAutoCompleteLongMessages(GetParam().completedAtOnce);
  int done = 0;
  port.SetOnMidiOutput([&](QObject*) { ++done; });
  const uint8_t bytes[] = {0xF0, 0x01, 0x02, 0xF7};
  port.PutLong(bytes, 4);
  port.PutLong(bytes, 4);
  port_.reset();
  Pump();
  EXPECT_EQ(done, 0);
  EXPECT_EQ(SharedBlockCount(), blocksBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, DestroyedOutputPort,
                         ::testing::Values(DestructionCase{"NoticesQueued", true},
                                           DestructionCase{"HeadersWithTheDriver", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Notices sent to the port's hidden window are ignored when MOM_DONE carries a header the port did
// not send, and when the message is MIM_DATA.
TEST_F(MidiOutTest, ForeignHeadersInNoticesAreIgnored) {
  TMidiOutput& port = OpenPort();
  int done = 0;
  port.SetOnMidiOutput([&](QObject*) { ++done; });
  // The notice window is found as a QObject child of the port.
  auto* window = port.findChild<TMidiWindow*>();
  ASSERT_NE(window, nullptr);
  MIDIHDR foreign{};
  window->Send(MOM_DONE, 0, reinterpret_cast<uintptr_t>(&foreign));
  window->Send(MIM_DATA, 0, 0);
  EXPECT_EQ(done, 0);
}
