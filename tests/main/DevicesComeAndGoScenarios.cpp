// Devices that come and go while the program runs, on every rig of devices:
// the lists follow the system without any action from the user, an open
// device that goes away leaves its port closed and waiting, and the port
// opens again by itself when that device is back, unless the user chose
// another one meanwhile.
#include "DevicesComeAndGoScenarios.h"

#include <algorithm>

// Names each instantiation after its rig, so results and skips read by rig.
std::string RigName(const ::testing::TestParamInfo<DeviceRigKind>& info) { return info.param.name; }

// Each test gets a fresh rig from its parameter. A non-empty WhyNotHere skips the test before
// anything is plugged. realWaits records whether the rig runs in real time.
void DevicesComeAndGo::SetUp() {
  rig = GetParam().make();
  if (const std::string why = rig->WhyNotHere(); !why.empty()) GTEST_SKIP() << why;
  realWaits = rig->RealTime();
}

// Devices are plugged before the program starts, so its first lists already hold them. Any count
// above 1 also plugs Pads.
void DevicesComeAndGo::StartWith(int devices) {
  keyboard = rig->Plug("Keyboard");
  if (devices > 1) pads = rig->Plug("Pads");
  StartProgram();
}

// The "before" lists that later checks compare against.
void DevicesComeAndGo::NoteLists() {
  inputs = Entries(window->cbMIDIIn);
  outputs = Entries(window->cbMIDIOut);
}

// Both choices must leave both ports open, per the port manager; the log is printed when they are
// not.
void DevicesComeAndGo::ChooseBoth(const Device& device) {
  ASSERT_TRUE(Choose(window->cbMIDIIn, device.input)) << device.input.toStdString();
  ASSERT_TRUE(Choose(window->cbMIDIOut, device.output)) << device.output.toStdString();
  ASSERT_TRUE(Port(mpkIn).open && Port(mpkOut).open) << Log();
}

// A device is listed only when all three lists hold its entries. Unlisted needs it gone from all
// three, so a half-listed device satisfies neither.
bool DevicesComeAndGo::Listed(const Device& device) const {
  return window->cbMIDIIn->findText(device.input) >= 0 && window->cbMIDIOut->findText(device.output) >= 0 &&
         bulk->cbMIDIOut->findText(device.output) >= 0;
}

bool DevicesComeAndGo::Unlisted(const Device& device) const {
  return window->cbMIDIIn->findText(device.input) < 0 && window->cbMIDIOut->findText(device.output) < 0 &&
         bulk->cbMIDIOut->findText(device.output) < 0;
}

// The port manager must await the device, and all three lists must mark its entry with a tooltip.
bool DevicesComeAndGo::BothAwait(const Device& device) const {
  return Port(mpkIn).awaited == device.input && Port(mpkOut).awaited == device.output &&
         MarkedAwaited(window->cbMIDIIn, device.input) && MarkedAwaited(window->cbMIDIOut, device.output) &&
         MarkedAwaited(bulk->cbMIDIOut, device.output);
}

// The port manager's view is not enough: the rig must also see the device joined to the program.
bool DevicesComeAndGo::BothOpenOn(const Device& device) const {
  const TPortSeen in = Port(mpkIn);
  const TPortSeen out = Port(mpkOut);
  return in.open && out.open && in.awaited.isEmpty() && out.awaited.isEmpty() && in.device == device.input &&
         out.device == device.output && rig->JoinedToProgram(device);
}

// Diagnostic text appended to a failed wait, one line per port, for example in: not open on "",
// awaiting "Keyboard", then whether the rig sees the device joined.
std::string DevicesComeAndGo::PortsSeen(const Device& device) const {
  const auto seen = [](const char* kind, const TPortSeen& port) {
    return QString("\n%1: %2 on \"%3\", awaiting \"%4\"")
        .arg(kind, port.open ? "open" : "not open", port.device, port.awaited);
  };
  return (seen("in", Port(mpkIn)) + seen("out", Port(mpkOut))).toStdString() +
         "\njoined to the device: " + (rig->JoinedToProgram(device) ? "yes" : "no");
}

void DevicesComeAndGo::ExpectBothOpenOn(const Device& device) {
  ExpectOpenOn(mpkIn, device.input);
  ExpectOpenOn(mpkOut, device.output);
}

void DevicesComeAndGo::ExpectListedWith(const QComboBox* list, const QStringList& before, const QStringList& added) {
  const QStringList entries = Entries(list);
  // On rigs that list in plug order, new entries go just before a trailing loopback entry, or at
  // the end. For example, before {A, B, loopback} with {C} added gives at = 3 − 1 = 2 and so {A,
  // B, C, loopback}.
  if (rig->ListsInPlugOrder()) {
    QStringList expected = before;
    qsizetype at = expected.size() - (expected.endsWith(kLoopback) ? 1 : 0);
    for (const QString& entry : added) expected.insert(at++, entry);
    EXPECT_EQ(entries, expected);
    return;
  }
  // On other rigs, only these are checked: removing the added entries gives back the old list in
  // its order, each added entry is there, and a trailing loopback stays last.
  EXPECT_EQ(Without(entries, added), before);
  for (const QString& entry : added) EXPECT_TRUE(entries.contains(entry)) << entry.toStdString();
  if (before.endsWith(kLoopback)) {
    EXPECT_TRUE(entries.endsWith(kLoopback));
  }
}

// The lists are taken by value, so sorting them leaves the caller's copies alone. When the rig
// tells ports apart, their order is ignored; otherwise it must match exactly.
void DevicesComeAndGo::ExpectPortLines(QStringList lines, QStringList expected) {
  if (rig->TellsPortsApart()) {
    lines.sort();
    expected.sort();
  }
  EXPECT_EQ(lines, expected);
}

void DevicesComeAndGo::ExpectTrafficBothWays(const Device& device) {
  ClearLog();
  rig->ClearReceived(device);
  const DeviceRig::Message out{0x90, 0x3C, 0x40};
  // Counts every send in both retries. Exactly 2 means each direction worked at the first try.
  int attempts = 0;
  // The outgoing note is resent until the rig has received it.
  EXPECT_TRUE(rig->Retry(
      [&] {
        ++attempts;
        window->btnSendData1Click(window->btnSendData1);
      },
      [&] {
        QCoreApplication::processEvents();  // as the window's own loop would meanwhile
        const std::vector<DeviceRig::Message> received = rig->Received(device);
        return std::find(received.begin(), received.end(), out) != received.end();
      }))
      << device.output.toStdString();
  const DeviceRig::Message in{0x92, 0x40, 0x11};
  // The rig sends the note in until the program logs it, decoded as Note On.
  EXPECT_TRUE(rig->Retry(
      [&] {
        ++attempts;
        rig->Send(device, in);
      },
      [&] {
        QCoreApplication::processEvents();
        return LogLines().contains("[MIDI-In] - 92 40 11 (Note On)");
      }))
      << Log();
  // After retries, duplicates may have arrived, so exact contents are only checked when neither
  // direction was retried.
  if (attempts == 2) {  // each went at once: nothing else came
    EXPECT_EQ(rig->Received(device), std::vector<DeviceRig::Message>{out});
    EXPECT_EQ(LogLines(), (QStringList{"[Midi-Out] - 90 3C 40", "[MIDI-In] - 92 40 11 (Note On)"}));
  }
}

TEST_P(DevicesComeAndGo, ADeviceThatAppearsIsListedWithoutAnyActionAndGoesAgainWhileTheChosenOneStaysOpen) {
  // This test plugs a third device on top of the two it starts with.
  if (rig->MaxDevices() < 3) GTEST_SKIP() << GetParam().name << " cannot hold three devices";
  StartWith(2);
  ChooseBoth(pads);
  NoteLists();
  const TPortSeen in = Port(mpkIn);
  const TPortSeen out = Port(mpkOut);
  ClearLog();

  const Device guitar = rig->Plug("Guitar");
  QElapsedTimer watch;
  watch.start();
  ASSERT_TRUE(PumpUntil([&] { return Listed(guitar); }));
  // The system tells at once; the bound is generous for loaded or emulated machines.
  EXPECT_LT(watch.elapsed(), 5000);
  ExpectListedWith(window->cbMIDIIn, inputs, {guitar.input});
  ExpectListedWith(window->cbMIDIOut, outputs, {guitar.output});
  // The bulk window's output list mirrors the main one, entries and current index alike.
  EXPECT_EQ(Entries(bulk->cbMIDIOut), Entries(window->cbMIDIOut));
  EXPECT_EQ(bulk->cbMIDIOut->currentIndex(), window->cbMIDIOut->currentIndex());
  ExpectBothOpenOn(pads);
  // An unchanged handle shows the open port was left alone while another device came.
  EXPECT_EQ(Port(mpkIn).handle, in.handle) << "nothing is opened again";
  EXPECT_EQ(Port(mpkOut).handle, out.handle);
  EXPECT_EQ(LogLines(), QStringList{}) << "a new device is no news for the log";

  // Devices that are not chosen go from the lists without further ado.
  rig->Unplug(guitar);
  rig->Unplug(keyboard);
  ASSERT_TRUE(PumpUntil([&] { return Unlisted(guitar) && Unlisted(keyboard); }));
  // Guitar was not in the noted lists, so only the keyboard's entries are taken out.
  EXPECT_EQ(Entries(window->cbMIDIIn), Without(inputs, {keyboard.input}));
  EXPECT_EQ(Entries(window->cbMIDIOut), Without(outputs, {keyboard.output}));
  EXPECT_EQ(Entries(bulk->cbMIDIOut), Entries(window->cbMIDIOut));
  ExpectBothOpenOn(pads);
  EXPECT_EQ(Port(mpkIn).handle, in.handle);
  EXPECT_EQ(Port(mpkOut).handle, out.handle);
  EXPECT_EQ(LogLines(), QStringList{});
}

TEST_P(DevicesComeAndGo, AnOpenDeviceUnpluggedLeavesItsPortsClosedAndWaitingAndIsReopenedWhenBack) {
  StartWith(1);
  ChooseBoth(keyboard);
  ExpectTrafficBothWays(keyboard);
  FollowDeviceNews();
  NoteLists();
  ClearLog();
  rig->ClearReceived(keyboard);

  rig->Unplug(keyboard);
  ASSERT_TRUE(PumpUntil([&] { return BothAwait(keyboard); })) << Log();
  ExpectWaitingFor(mpkIn, keyboard.input);
  ExpectWaitingFor(mpkOut, keyboard.output);
  // The devices that went with it leave the lists; its own entries stay where they were.
  const QStringList companions = rig->Companions(keyboard);
  EXPECT_EQ(Entries(window->cbMIDIIn), Without(inputs, companions));
  EXPECT_EQ(Entries(window->cbMIDIOut), Without(outputs, companions));
  EXPECT_EQ(Entries(bulk->cbMIDIOut), Entries(window->cbMIDIOut));
  EXPECT_EQ(bulk->cbMIDIOut->currentText(), keyboard.output);
  EXPECT_TRUE(MarkedAwaited(bulk->cbMIDIOut, keyboard.output));
  ExpectPortLines(LogLines(), {"Périphérique MIDI In déconnecté : " + keyboard.input,
                               "Périphérique MIDI Out déconnecté : " + keyboard.output});
  ExpectPortLines(deviceNews, {"In gone: " + keyboard.input, "Out gone: " + keyboard.output});

  // Nothing is sent, and nothing is counted as sent.
  const int32_t sent = Port(mpkOut).messages;
  // Sending on the output that waits throws EMidiOutputError and leaves the sent-message count
  // unchanged.
  EXPECT_THROW(window->btnSendData1Click(window->btnSendData1), EMidiOutputError);
  EXPECT_EQ(Port(mpkOut).messages, sent);
  EXPECT_TRUE(rig->Received(keyboard).empty());

  // Other news leave the waiting as it is.
  if (rig->MaxDevices() >= 2) {
    const QStringList waitingInputs = Entries(window->cbMIDIIn);
    const Device guitar = rig->Plug("Guitar");
    ASSERT_TRUE(PumpUntil([&] { return Listed(guitar); }));
    ExpectWaitingFor(mpkIn, keyboard.input);
    ExpectWaitingFor(mpkOut, keyboard.output);
    ExpectListedWith(window->cbMIDIIn, waitingInputs, {guitar.input});
  }

  // Taken after Guitar may have been added, so it is the list the keyboard's return is compared
  // against.
  const QStringList othersIn = Without(Entries(window->cbMIDIIn), {keyboard.input});
  const QStringList othersOut = Without(Entries(window->cbMIDIOut), {keyboard.output});
  ClearLog();
  deviceNews.clear();
  // The returned Device is not kept: the same keyboard names are expected back.
  rig->Plug("Keyboard");
  ASSERT_TRUE(PumpUntil([&] { return BothOpenOn(keyboard); })) << Log() << PortsSeen(keyboard);
  ExpectBothOpenOn(keyboard);
  EXPECT_FALSE(MarkedAwaited(window->cbMIDIIn, keyboard.input));
  EXPECT_FALSE(MarkedAwaited(window->cbMIDIOut, keyboard.output));
  EXPECT_FALSE(MarkedAwaited(bulk->cbMIDIOut, keyboard.output));
  // The companions come back with the keyboard and count as added entries.
  ExpectListedWith(window->cbMIDIIn, othersIn, companions + QStringList{keyboard.input});
  ExpectListedWith(window->cbMIDIOut, othersOut, companions + QStringList{keyboard.output});
  ExpectPortLines(LogLines(), {"Périphérique MIDI In de retour, port rouvert : " + keyboard.input,
                               "Périphérique MIDI Out de retour, port rouvert : " + keyboard.output});
  ExpectPortLines(deviceNews, {"In back: " + keyboard.input, "Out back: " + keyboard.output});

  // And the device works again.
  ExpectTrafficBothWays(keyboard);
}

TEST_P(DevicesComeAndGo, ChoosingAnotherDeviceEndsTheWaiting) {
  if (rig->MaxDevices() < 2) GTEST_SKIP() << GetParam().name << " cannot hold two devices";
  StartWith(2);
  ChooseBoth(keyboard);
  NoteLists();
  rig->Unplug(keyboard);
  ASSERT_TRUE(PumpUntil([&] { return BothAwait(keyboard); })) << Log();

  // Choosing another input ends the input's waiting, and the gone device's entry leaves the list.
  ASSERT_TRUE(Choose(window->cbMIDIIn, pads.input));
  ExpectOpenOn(mpkIn, pads.input);
  EXPECT_EQ(Entries(window->cbMIDIIn), Without(inputs, {keyboard.input})) << "the gone device's entry goes";
  // The output, from the bulk window's list.
  ASSERT_TRUE(Choose(bulk->cbMIDIOut, pads.output));
  ExpectOpenOn(mpkOut, pads.output);
  EXPECT_EQ(Entries(window->cbMIDIOut), Without(outputs, {keyboard.output}));
  EXPECT_EQ(Entries(bulk->cbMIDIOut), Entries(window->cbMIDIOut));
  EXPECT_EQ(UserPrefs.MidiInDevName, pads.input);
  EXPECT_EQ(UserPrefs.MidiOutDevName, pads.output);

  // Back, it is listed again, and nothing changes for the ports.
  ClearLog();
  // The old device is listed again when it returns, but both ports stay on Pads and the log stays
  // empty.
  rig->Plug("Keyboard");
  ASSERT_TRUE(PumpUntil([&] { return Listed(keyboard); }));
  ExpectOpenOn(mpkIn, pads.input);
  ExpectOpenOn(mpkOut, pads.output);
  ExpectListedWith(window->cbMIDIIn, Without(inputs, {keyboard.input}), {keyboard.input});
  ExpectListedWith(window->cbMIDIOut, Without(outputs, {keyboard.output}), {keyboard.output});
  EXPECT_EQ(LogLines(), QStringList{});
}

TEST_P(DevicesComeAndGo, TheAwaitedDeviceIsRememberedWhenTheProgramCloses) {
  if (rig->MaxDevices() < 2) GTEST_SKIP() << GetParam().name << " cannot hold two devices";
  StartWith(2);
  ASSERT_TRUE(Choose(window->cbMIDIIn, pads.input));
  ASSERT_TRUE(Choose(window->cbMIDIOut, keyboard.output));
  rig->Unplug(keyboard);
  // Only the output waits here, since the input is on Pads.
  ASSERT_TRUE(PumpUntil([&] { return Port(mpkOut).awaited == keyboard.output; })) << Log();

  window->close();
  // The global prefs are cleared and loaded from the file that closing wrote, then restored, so
  // later tests keep their prefs.
  const TUserPrefs saved = UserPrefs;
  UserPrefs = TUserPrefs{};
  Prefs_Load(prefsDir.filePath("orvalis.ini"));
  EXPECT_EQ(UserPrefs.MidiOutDevName, keyboard.output);
  EXPECT_EQ(UserPrefs.MidiInDevName, pads.input);
  UserPrefs = saved;
}

TEST_P(DevicesComeAndGo, ADeviceFlapping50TimesEndsOpenAndWorking) {
  StartWith(1);
  ChooseBoth(keyboard);
  NoteLists();
  ClearLog();

  // It goes and comes back, whatever the window is doing meanwhile; it is
  // there at the end.
  QElapsedTimer watch;
  watch.start();
  // Flap unplugs and replugs the keyboard 50 times. The elapsed time goes into the test report
  // through RecordProperty.
  ASSERT_TRUE(rig->Flap(keyboard, 50));
  RecordProperty("flapping_ms", static_cast<int>(watch.elapsed()));
  // The notices of the last going and coming may still be on their way.
  ASSERT_TRUE(PumpUntil([&] { return BothOpenOn(keyboard); })) << Log() << PortsSeen(keyboard);
  ExpectBothOpenOn(keyboard);
  // The entries that went and came back with the keyboard: its companions plus its own entry.
  const QStringList comeAndGoIn = rig->Companions(keyboard) + QStringList{keyboard.input};
  const QStringList comeAndGoOut = rig->Companions(keyboard) + QStringList{keyboard.output};
  ExpectListedWith(window->cbMIDIIn, Without(inputs, comeAndGoIn), comeAndGoIn);
  ExpectListedWith(window->cbMIDIOut, Without(outputs, comeAndGoOut), comeAndGoOut);
  // Every going that was seen was followed by a coming back.
  const QStringList lines = LogLines();
  // At least one going must have been logged, and each going needs a matching return, per
  // direction.
  EXPECT_GT(lines.filter("In déconnecté").size(), 0);
  EXPECT_EQ(lines.filter("In déconnecté").size(), lines.filter("In de retour").size());
  EXPECT_EQ(lines.filter("Out déconnecté").size(), lines.filter("Out de retour").size());
  // Only rigs that report every change must show exactly 50 goings per direction.
  if (rig->TellsEveryChange()) {
    EXPECT_EQ(lines.filter("In déconnecté").size(), 50);
    EXPECT_EQ(lines.filter("Out déconnecté").size(), 50);
  }
  for (const bool ofInputs : {true, false}) {
    // Rigs that cannot count open handles return no value and skip this check. One handle per
    // direction means the 50 reopenings left none behind.
    if (const std::optional<int> open = rig->OpenHandles(ofInputs)) {
      EXPECT_EQ(*open, 1) << "none left open behind";
    }
  }
  ExpectTrafficBothWays(keyboard);
}
