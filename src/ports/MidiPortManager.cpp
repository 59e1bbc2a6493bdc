/*
 * Keeps, for the input and the output port, a list model, the chosen device, the state and its
 * hint in a two-slot array (input at 0), and reports changes through signals. Choose runs what a
 * list change triggers, and TakeInput drains the input port between InputArriving and InputTaken.
 */
#include "MidiPortManager.h"

#include "MidiIn.h"
#include "uComm.h"
#include "uDeviceWatch.h"

TMidiPortManager::TMidiPortManager() {
  for (TPortInfo& port : FPorts) port.List = std::make_unique<TMidiDeviceListModel>();
}

TMidiDeviceListModel* TMidiPortManager::DeviceList(TMidiPortKind kind) const { return Port(kind).List.get(); }

QString TMidiPortManager::ChosenDevice(TMidiPortKind kind) const { return Port(kind).Chosen; }

TPortState TMidiPortManager::State(TMidiPortKind kind) const { return Port(kind).State; }

QString TMidiPortManager::Hint(TMidiPortKind kind) const { return Port(kind).Hint; }

void TMidiPortManager::Choose(TMidiPortKind kind, const QString& name) {
  // Nothing happens while that kind's port object is null.
  if (kind == mpkIn ? !MidiInPort : !MidiOutPort) return;
  // A true result ends the choice there: the port is neither closed nor opened again.
  if (MidiPort_EndWaiting(kind, name)) return;
  MidiPort_Close(kind);
  SetChosenDevice(kind, name);
  // DeviceChosen comes after the close and before the open, so listeners see the new choice before
  // the open's states.
  emit DeviceChosen(kind, name);
  MidiPort_OpenOn(kind, name);
}

void TMidiPortManager::Restart() {
  for (TPortInfo& port : FPorts) {
    port.List->SetEntries({});
    port.Chosen.clear();
    port.State = TPortState::Closed;
    port.Hint.clear();
  }
}

void TMidiPortManager::SetChosenDevice(TMidiPortKind kind, const QString& name) { Port(kind).Chosen = name; }

void TMidiPortManager::SetState(TMidiPortKind kind, TPortState state) { SetState(kind, state, Port(kind).Hint); }

void TMidiPortManager::SetState(TMidiPortKind kind, TPortState state, const QString& hint) {
  TPortInfo& port = Port(kind);
  port.State = state;
  port.Hint = hint;
  // During shutdown the state and hint are still stored, only not announced.
  if (ShuttingDown) return;
  // Showing a state never stops an operation.
  try {
    emit PortStateChanged(kind, state, hint);
  } catch (...) {
  }
}

void TMidiPortManager::TakeInput(TMidiInput* port) {
  if (!port) return;
  // InputTaken ends every pass, also one that a receiver left by raising.
  struct TTaken {
    TMidiPortManager& manager;
    ~TTaken() {
      try {
        emit manager.InputTaken();
      } catch (...) {
      }
    }
  };
  const TTaken taken{*this};
  emit InputArriving(port);
  // The count is read again on each pass because a receiver may take the messages in a nested
  // pass; a null event also ends the loop.
  while (port->MessageCount() > 0) {
    std::unique_ptr<TMyMidiEvent> event = port->GetMidiEvent();
    if (!event) break;
    emit MessageArrived(*event);
  }
}

TMidiPortManager& MidiPorts() {
  // Built on the first call; every caller gets this one object.
  static TMidiPortManager manager;
  return manager;
}
