#pragma once
// The port manager as an object that the windows listen to. It holds the
// device lists (one model per kind, shown by every window's list), the device
// chosen for each port, the state of each port with its hint, and it tells by
// signals what happens to the ports: the lists changed, a port's state
// changed, a device was chosen, went away or came back, messages arrived, a
// message was sent or refused, the input overflowed.
//
// The ports themselves, their opening and closing, the device watch and the
// send routine are the routines of uComm.h, uDeviceWatch.h and uSendBytes.cpp,
// which report here. The manager includes no window: windows subscribe.
//
// User-interface thread only; every signal is emitted on it. One object for
// the program's lifetime (MidiPorts()). From MidiPorts_End on (ShuttingDown)
// no state change is told any more.

#include <QObject>
#include <QString>

#include <array>
#include <memory>

#include "MidiDeviceListModel.h"
#include "MidiPortState.h"

class TMidiInput;
struct TMyMidiEvent;

class TMidiPortManager : public QObject {
  Q_OBJECT

 public:
  TMidiPortManager();

  // The list of that kind's devices, for the windows' lists.
  TMidiDeviceListModel* DeviceList(TMidiPortKind kind) const;
  // The device chosen for the port (the one its lists show chosen); empty for none.
  QString ChosenDevice(TMidiPortKind kind) const;
  TPortState State(TMidiPortKind kind) const;
  QString Hint(TMidiPortKind kind) const;
  // True while the lists are being filled again: a list's change handler
  // then does nothing (the lists show the chosen entry afterwards).
  bool UpdatingLists() const { return FUpdatingLists > 0; }

  // What a list's change handler does with the entry now chosen: unless it is
  // the awaited device itself, ends the waiting, closes the port, chooses the
  // device (DeviceChosen) and opens the port on it.
  void Choose(TMidiPortKind kind, const QString& name);

  // --- Reports of the port routines ---
  // Back to the start: empty lists, nothing chosen, both ports closed without hint.
  void Restart();
  void SetChosenDevice(TMidiPortKind kind, const QString& name);
  // The hint stays as it is when none is given.
  void SetState(TMidiPortKind kind, TPortState state);
  void SetState(TMidiPortKind kind, TPortState state, const QString& hint);
  // Notices of the port manager for the log, as they are ("Aucun port MIDI In trouvé !").
  void Notice(const QString& line) { emit NoticeAdded(line); }
  // A line for the log, with its time stamp when the log has them.
  void LogLine(const QString& line) { emit LineAdded(line); }
  // Takes every message waiting in the input port and tells them, between
  // InputArriving and InputTaken.
  void TakeInput(TMidiInput* port);

  // Held while the lists are filled again (UpdatingLists).
  class TListsUpdate {
   public:
    explicit TListsUpdate(TMidiPortManager& manager) : FManager(manager) { ++FManager.FUpdatingLists; }
    ~TListsUpdate() { --FManager.FUpdatingLists; }
    TListsUpdate(const TListsUpdate&) = delete;
    TListsUpdate& operator=(const TListsUpdate&) = delete;

   private:
    TMidiPortManager& FManager;
  };

 signals:
  // The lists were read again; each window shows the chosen entries again.
  void ListsChanged();
  void PortStateChanged(TMidiPortKind kind, TPortState state, const QString& hint);
  // The device chosen for the port changed (a list, a preset, the preferences).
  void DeviceChosen(TMidiPortKind kind, const QString& name);
  // The chosen device of the port went away; the port is closed and waits for it.
  void DeviceGone(TMidiPortKind kind, const QString& name);
  // The awaited device came back and the port is open on it again.
  void DeviceBack(TMidiPortKind kind, const QString& name);
  void NoticeAdded(const QString& line);
  void LineAdded(const QString& line);

  // The input port has messages: InputArriving, then MessageArrived once per
  // message in order, then InputTaken, always (also when a receiver raised).
  // A receiver of InputArriving may process events, and with them a nested
  // pass that takes the messages itself.
  void InputArriving(QObject* port);
  void MessageArrived(const TMyMidiEvent& event);
  void InputTaken();
  // The input port lost a message (its queue was full, or the system dropped it).
  void InputOverflowed(QObject* port);
  // The output port told that it is done with a message.
  void OutputNotified(QObject* port);

  // A message left through the output port (its text as MidiOut_MessageText
  // makes it); logIt false for sends that add no line to the log.
  void MessageSent(const QString& text, bool logIt);
  // The output port refused it; the text ends with the reason.
  void MessageRefused(const QString& text, bool logIt);

 private:
  struct TPortInfo {
    std::unique_ptr<TMidiDeviceListModel> List;
    QString Chosen;
    TPortState State = TPortState::Closed;
    QString Hint;
  };
  TPortInfo& Port(TMidiPortKind kind) { return FPorts[kind == mpkIn ? 0 : 1]; }
  const TPortInfo& Port(TMidiPortKind kind) const { return FPorts[kind == mpkIn ? 0 : 1]; }

  std::array<TPortInfo, 2> FPorts;
  int FUpdatingLists = 0;
};

// The program's port manager.
TMidiPortManager& MidiPorts();
