#include "uComm.h"

#include <QApplication>

#include <climits>
#include <stdexcept>

#include "CircBuf.h"
#include "MidiIn.h"
#include "MidiOut.h"
#include "MidiPortManager.h"
#include "uDeviceWatch.h"

std::unique_ptr<TMidiInput> MidiInPort;
std::unique_ptr<TMidiOutput> MidiOutPort;
bool ShuttingDown = false;
int32_t MidiOutCount = 0;

namespace {

constexpr uint32_t kOpenSettleMs = 200;

// Shows the hourglass cursor for its lifetime.
class TBusyCursor {
 public:
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Reads the names of the port's devices; a device whose name cannot be read
// (one that went between the count and the reading) is left out.
template <typename Port>
std::vector<TMidiDeviceListModel::Entry> DeviceEntries(Port* port) {
  std::vector<TMidiDeviceListModel::Entry> entries;
  if (!port) return entries;
  TBusyCursor busy;
  const uint32_t count = port->DeviceCount();
  for (uint32_t id = 0; id < count; ++id) {
    try {
      port->SetDeviceID(id);
      entries.push_back({QString::fromStdString(port->ProductName()), false});
    } catch (...) {
    }
  }
  return entries;
}

// Fills the list with the port's devices, choosing the first.
template <typename Port>
void FillDeviceList(TMidiPortKind kind, Port* port, const QString& noneLine) {
  TMidiPortManager& manager = MidiPorts();
  std::vector<TMidiDeviceListModel::Entry> entries = DeviceEntries(port);
  if (entries.empty()) manager.Notice(noneLine);
  const QString first = entries.empty() ? QString() : entries.front().Name;
  {
    const TMidiPortManager::TListsUpdate update(manager);
    manager.DeviceList(kind)->SetEntries(std::move(entries));
  }
  manager.SetChosenDevice(kind, first);
}

}  // namespace

void MidiPorts_Start() {
  ShuttingDown = false;
  MidiPorts().Restart();
  try {
    auto port = std::make_unique<TMidiInput>();
    // As deep as one ring block allows: 0.4 s of traffic at 10 000 messages
    // per second, so that a window busy for that long loses nothing.
    port->SetCapacity(kMaxCircularBufferCapacity);
    // Under heavy traffic the window takes the input once per screen frame,
    // not once per burst of the driver (a JACK period can be a few ms).
    port->SetBatchMs(16);
    port->SetSysexBufferCount(16);
    port->SetSysexBufferSize(63999);
    port->SetFilteredMessages({msgActiveSensing});
    MidiInPort = std::move(port);
  } catch (...) {
    MidiInPort.reset();
  }
  try {
    MidiOutPort = std::make_unique<TMidiOutput>();
  } catch (...) {
    MidiOutPort.reset();
  }
}

void MidiPorts_End() {
  ShuttingDown = true;
  MidiPorts_StopWatchingDevices();
  if (MidiInPort) {
    MidiIn_Close();
    MidiInPort.reset();
  }
  if (MidiOutPort) {
    MidiOut_Close();
    MidiOutPort.reset();
  }
}

void MidiPorts_Enumerate() {
  TMidiPortManager& manager = MidiPorts();
  FillDeviceList(mpkIn, MidiInPort.get(), QStringLiteral("Aucun port MIDI In trouvé !"));
  if (MidiInPort) {
    MidiInPort->SetOnMidiInput([](QObject* sender) { MidiPorts().TakeInput(qobject_cast<TMidiInput*>(sender)); });
    MidiInPort->SetOnOverflow([](QObject* sender) { emit MidiPorts().InputOverflowed(sender); });
  }
  FillDeviceList(mpkOut, MidiOutPort.get(), QStringLiteral("Aucun port MIDI Out trouvé !"));
  if (MidiOutPort) {
    MidiOutPort->SetOnMidiOutput([](QObject* sender) { emit MidiPorts().OutputNotified(sender); });
  }
  emit manager.ListsChanged();
  MidiPorts_WatchDevices();
}

// The ports open the device of their DeviceID, a place in the platform's
// device list. Before an open each port looks its chosen device up again by
// its product name (SetProductName), since the list changes as devices come
// and go: a device that has gone then fails to open instead of whichever
// device has moved into its place.
void MidiIn_Open() {
  const TPortOperation operation;
  MidiPorts().SetState(mpkIn, TPortState::Opening);
  // An input that cannot open is closed: red, its hint as it was.
  if (!MidiInPort) return MidiPorts().SetState(mpkIn, TPortState::Closed);
  try {
    if (MidiInPort->State() != misOpen) MidiInPort->SetProductName(MidiInPort->ProductName());
    MidiInPort->OpenAndStart();
  } catch (...) {
    MidiPorts().SetState(mpkIn, TPortState::Closed);
    return;
  }
  Delay_Ms(kOpenSettleMs, true);
  MidiPorts().SetState(mpkIn, TPortState::Open, QStringLiteral("Port MidiIn ouvert"));
}

void MidiIn_Close() {
  const TPortOperation operation;
  MidiPorts().SetState(mpkIn, TPortState::Closing);
  if (!MidiInPort) return MidiPorts().SetState(mpkIn, TPortState::Closed);
  try {
    MidiInPort->Stop();
    MidiInPort->Close();
  } catch (...) {
    MidiPorts().SetState(mpkIn, TPortState::Closed);
    return;
  }
  MidiPorts().SetState(mpkIn, TPortState::Closed, QStringLiteral("Port MidiIn fermé"));
}

void MidiOut_Open() {
  const TPortOperation operation;
  MidiPorts().SetState(mpkOut, TPortState::Opening);
  if (!MidiOutPort) return;
  bool opened = false;
  try {
    if (MidiOutPort->State() != mosOpen) MidiOutPort->SetProductName(MidiOutPort->ProductName());
    opened = MidiOutPort->Open();
  } catch (const EMidiOutputError&) {
    opened = false;  // the chosen device is gone: a failed open
  } catch (...) {
    return;
  }
  Delay_Ms(kOpenSettleMs, true);
  if (ShuttingDown) return;
  if (opened) {
    MidiPorts().SetState(mpkOut, TPortState::Open, QStringLiteral("Port MidiOut ouvert"));
  } else {
    MidiPorts().SetState(mpkOut, TPortState::Closed, QStringLiteral("Port MidiOut fermé"));
  }
}

void MidiOut_Close() {
  const TPortOperation operation;
  MidiPorts().SetState(mpkOut, TPortState::Closing);
  if (!MidiOutPort) return;
  // The Note Off or release that a sequence under way owes goes to the
  // device that got its first message, before that device is let go.
  MidiOut_SendOwed();
  try {
    MidiOutPort->Close();
  } catch (...) {
    return;
  }
  MidiPorts().SetState(mpkOut, TPortState::Closed, QStringLiteral("Port MidiOut fermé"));
}

void MidiIn_SelectByName(const QString& name) {
  try {
    if (MidiInPort) MidiInPort->SetProductName(name.toStdString());
  } catch (...) {
  }
}

void MidiOut_SelectByName(const QString& name) {
  try {
    if (MidiOutPort) MidiOutPort->SetProductName(name.toStdString());
  } catch (...) {
  }
}

void MidiPort_Close(TMidiPortKind kind) {
  if (kind == mpkIn) {
    MidiIn_Close();
  } else {
    MidiOut_Close();
  }
}

void MidiPort_OpenOn(TMidiPortKind kind, const QString& name) {
  if (kind == mpkIn) {
    MidiIn_SelectByName(name);
    MidiIn_Open();
  } else {
    MidiOut_SelectByName(name);
    MidiOut_Open();
  }
}
