#pragma once
// Devices that come and go while the program runs, on the port manager's side.
//
// From the enumeration on (MidiPorts_WatchDevices), the MIDI services call
// MidiPorts_DevicesChanged whenever the system's devices may have changed.
// Each call:
//  - closes a port whose device went away (it then awaits its device, its hint
//    says why, the log names the device); a chosen device that goes while its
//    port is closed is awaited too;
//  - reads both device lists again into the port manager's lists: the chosen
//    entry stays chosen by its name, and an awaited device keeps its entry,
//    marked, where it was;
//  - opens a port again on its awaited device once that is back, and logs it.
// Choosing another device ends the waiting (MidiPort_EndWaiting, from
// TMidiPortManager::Choose). What happens is told by the port manager's
// signals (MidiPortManager.h).
//
// Threads: user-interface thread only. A call that comes while a port is being
// opened or closed (their waits process events) is held until the last such
// operation has ended, then made once.

#include <QString>

#include "MidiPortState.h"

// The device that the port waits for (its chosen device, gone away); empty
// when it waits for none.
QString MidiPort_AwaitedDevice(TMidiPortKind kind);

// Has the services call MidiPorts_DevicesChanged from now on (the
// enumeration does it); MidiPorts_StopWatchingDevices ends it and forgets
// every waiting (the port manager's end).
void MidiPorts_WatchDevices();
void MidiPorts_StopWatchingDevices();
void MidiPorts_DevicesChanged();

// A list's change handler, before it opens the device of the entry now chosen
// (`chosen`): returns true when that is the awaited device itself (the port
// keeps waiting, nothing is to be opened); otherwise ends the waiting, takes
// the awaited device's entry out of the lists and returns false.
bool MidiPort_EndWaiting(TMidiPortKind kind, const QString& chosen);

// Held by the port manager's open and close operations for their length.
class TPortOperation {
 public:
  TPortOperation();
  ~TPortOperation();
  TPortOperation(const TPortOperation&) = delete;
  TPortOperation& operator=(const TPortOperation&) = delete;
};
