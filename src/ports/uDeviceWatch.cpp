/*
 * Keeps the two MIDI ports and their device lists in step with devices that appear and disappear.
 * MidiPorts_DevicesChanged asks each port whether its device went, reads both name lists, then
 * runs Follow per kind. Follow closes a port whose chosen device is gone and records that name as
 * awaited, rewrites the list with the awaited entry kept and marked, and reopens the port once the
 * name is listed again. The awaited names, the watching flag and the count of running
 * TPortOperation scopes are file-scope state. A notice arriving while that count is above zero
 * only sets gPending, and the last scope to end replays one call.
 */
#include "uDeviceWatch.h"

#include <QTimer>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "MidiDevices.h"
#include "MidiIn.h"
#include "MidiOut.h"
#include "MidiPortManager.h"
#include "uComm.h"

namespace {

struct TPortWatch {
  QString Awaited;  // the chosen device, gone away; empty when none
};

bool gWatching = false;
// Count of live TPortOperation objects; it can exceed one because the waits inside opens and
// closes process events and may start another operation.
int gOperationDepth = 0;
bool gPending = false;  // a notice came during an operation
std::array<TPortWatch, 2> gPorts;

// Slot 0 is the input; every other kind maps to slot 1.
TPortWatch& WatchOf(TMidiPortKind kind) { return gPorts[kind == mpkIn ? 0 : 1]; }

TMidiDeviceListModel& ListOf(TMidiPortKind kind) { return *MidiPorts().DeviceList(kind); }

QString GoneHint(TMidiPortKind kind) {
  return kind == mpkIn
             ? QStringLiteral("Port MidiIn fermé : périphérique déconnecté, en attente de son retour")
             : QStringLiteral("Port MidiOut fermé : périphérique déconnecté, en attente de son retour");
}

QString GoneLine(TMidiPortKind kind, const QString& name) {
  return (kind == mpkIn ? QStringLiteral("Périphérique MIDI In déconnecté : ")
                        : QStringLiteral("Périphérique MIDI Out déconnecté : ")) +
         name;
}

QString BackLine(TMidiPortKind kind, const QString& name) {
  return (kind == mpkIn ? QStringLiteral("Périphérique MIDI In de retour, port rouvert : ")
                        : QStringLiteral("Périphérique MIDI Out de retour, port rouvert : ")) +
         name;
}

void ShowWaiting(TMidiPortKind kind) { MidiPorts().SetState(kind, TPortState::Awaiting, GoneHint(kind)); }

void Log(const QString& line) { MidiPorts().LogLine(line); }

bool PortOpen(TMidiPortKind kind) {
  if (kind == mpkIn) return MidiInPort && MidiInPort->State() == misOpen;
  return MidiOutPort && MidiOutPort->State() == mosOpen;
}

// An error while asking counts as not gone, so only the missing name in Follow's list check can
// mark the device as gone.
bool DeviceGone(TMidiPortKind kind) {
  try {
    if (kind == mpkIn) return MidiInPort && MidiInPort->DeviceGone();
    return MidiOutPort && MidiOutPort->DeviceGone();
  } catch (...) {
    return false;
  }
}

// Opens the port on the device of that name; true when it is open.
bool OpenPort(TMidiPortKind kind, const QString& name) {
  MidiPort_OpenOn(kind, name);
  return PortOpen(kind);
}

using TEntry = TMidiDeviceListModel::Entry;

// The names of the system, with the awaited device's entry where it was (but
// never after the last entry, "Orvalis Loopback" with the system's services).
std::vector<TEntry> WantedEntries(const TMidiDeviceListModel& list, const std::vector<std::string>& names,
                                  const QString& awaited, const QString& chosen) {
  std::vector<TEntry> entries;
  bool listed = false;
  for (const std::string& name : names) {
    entries.push_back({QString::fromStdString(name), false});
    listed = listed || entries.back().Name == awaited;
  }
  if (!awaited.isEmpty() && !listed) {
    // Example: the awaited device was at row 2 and the new names hold 2 entries, so at = min(2, 1)
    // = 1 and it is placed before the last entry. When it has no row, the chosen device's row is
    // used, or 0.
    int at = list.RowOf(awaited);
    if (at < 0) at = std::max(list.RowOf(chosen), 0);
    at = std::min(at, std::max(static_cast<int>(entries.size()) - 1, 0));
    entries.insert(entries.begin() + at, TEntry{awaited, true});
  }
  return entries;
}

void Follow(TMidiPortKind kind, const std::vector<std::string>& names, bool gone) {
  TMidiDeviceListModel& list = ListOf(kind);
  TPortWatch& watch = WatchOf(kind);
  const QString chosen = MidiPorts().ChosenDevice(kind);
  const bool listed = std::find(names.begin(), names.end(), chosen.toStdString()) != names.end();

  // Only when nothing is awaited yet, so a repeated notice neither closes the port again nor
  // replaces the awaited name.
  if (watch.Awaited.isEmpty() && !chosen.isEmpty() && (gone || !listed)) {
    MidiPort_Close(kind);
    watch.Awaited = chosen;
    ShowWaiting(kind);
    Log(GoneLine(kind, chosen));
    emit MidiPorts().DeviceGone(kind, chosen);
  }

  {
    const TMidiPortManager::TListsUpdate update(MidiPorts());
    list.SetEntries(WantedEntries(list, names, watch.Awaited, chosen));
  }

  const QString awaited = watch.Awaited;
  if (awaited.isEmpty() || std::find(names.begin(), names.end(), awaited.toStdString()) == names.end()) {
    return;
  }
  // MidiPort_OpenOn holds its own TPortOperation, so notices raised during the reopen only set
  // gPending.
  if (OpenPort(kind, awaited)) {
    watch.Awaited.clear();
    Log(BackLine(kind, awaited));
    emit MidiPorts().DeviceBack(kind, awaited);
  } else {
    // The name stays awaited, so the next notice tries the open again.
    ShowWaiting(kind);  // tried again at the next notice
  }
}

}  // namespace

QString MidiPort_AwaitedDevice(TMidiPortKind kind) { return WatchOf(kind).Awaited; }

void MidiPorts_WatchDevices() {
  gWatching = true;
  midiSetDevicesChangedListener([] { MidiPorts_DevicesChanged(); });
}

void MidiPorts_StopWatchingDevices() {
  if (gWatching) midiSetDevicesChangedListener(nullptr);
  gWatching = false;
  gPending = false;
  for (TPortWatch& watch : gPorts) watch = TPortWatch{};
}

void MidiPorts_DevicesChanged() {
  // Notices that come at this point are dropped, not held for later.
  if (!gWatching || ShuttingDown || AbortDelay) return;
  if (gOperationDepth > 0) {
    gPending = true;
    return;
  }
  // The port closes and opens inside Follow then count as an operation, and notices they provoke
  // are replayed once afterwards.
  TPortOperation operation;
  // What went first: the ports that were open on it are closed before the
  // lists are read.
  const bool inGone = DeviceGone(mpkIn);
  const bool outGone = DeviceGone(mpkOut);
  const std::vector<std::string> inputs = MidiInDeviceNames();
  const std::vector<std::string> outputs = MidiOutDeviceNames();
  Follow(mpkIn, inputs, inGone);
  Follow(mpkOut, outputs, outGone);
  emit MidiPorts().ListsChanged();
}

bool MidiPort_EndWaiting(TMidiPortKind kind, const QString& chosen) {
  TPortWatch& watch = WatchOf(kind);
  if (watch.Awaited.isEmpty()) return false;
  TMidiDeviceListModel& list = ListOf(kind);
  const int entry = list.RowOf(watch.Awaited);
  const bool entryMarked = list.IsAwaitedEntry(entry);
  // Choosing the marked entry of the awaited device itself keeps the wait and opens nothing.
  if (chosen == watch.Awaited && entryMarked) return true;
  watch.Awaited.clear();
  if (entryMarked) {
    const TMidiPortManager::TListsUpdate update(MidiPorts());
    list.RemoveEntry(entry);
  }
  return false;
}

TPortOperation::TPortOperation() { ++gOperationDepth; }

TPortOperation::~TPortOperation() {
  // Only the outermost scope replays, and only when a notice was held. The zero-delay timer makes
  // the call from the event loop, outside this destructor.
  if (--gOperationDepth > 0 || !gPending) return;
  gPending = false;
  QTimer::singleShot(0, [] { MidiPorts_DevicesChanged(); });
}
