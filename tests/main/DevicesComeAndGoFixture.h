#pragma once
// The main window while devices come and go: what the user sees of each port
// (its device list, its status shape and hint, the bulk window's list) and
// what the port manager tells of it.
//
// Every read of the port manager itself goes through Port and
// FollowDeviceNews: the scenarios see the program through the windows and
// these two. Test thread only.

#include <QComboBox>
#include <QPushButton>

#include "MainWindowFixture.h"
#include "MidiPortManager.h"
#include "StatusShape.h"
#include "uDeviceWatch.h"

// What the port manager tells of one of its ports.
struct TPortSeen {
  bool open = false;
  QString device;        // the device it is open on
  HMIDI handle = 0;      // the back end's handle of the open port
  QString awaited;       // the device it waits for, gone away; empty when none
  int32_t messages = 0;  // received (input) or sent (output) since the start
};

class DevicesComeAndGoFixture : public MainWindowFixture {
 protected:
  static TPortSeen Port(TMidiPortKind kind) {
    TPortSeen seen;
    seen.awaited = MidiPort_AwaitedDevice(kind);
    if (kind == mpkIn && MidiInPort) {
      seen.open = MidiInPort->State() == misOpen;
      seen.device = QString::fromStdString(MidiInPort->ProductName());
      seen.handle = MidiInPort->MIDIHandle();
    }
    if (kind == mpkOut && MidiOutPort) {
      seen.open = MidiOutPort->State() == mosOpen;
      seen.device = QString::fromStdString(MidiOutPort->ProductName());
      seen.handle = MidiOutPort->MIDIHandle();
    }
    seen.messages = kind == mpkIn ? MidiInCount : MidiOutCount;
    return seen;
  }

  // From now on deviceNews gets "In gone: <device>", "Out back: <device>", ...
  void FollowDeviceNews() {
    const auto follow = [this](const char* what) {
      return [this, what](TMidiPortKind kind, const QString& name) {
        deviceNews << QString(kind == mpkIn ? "In " : "Out ") + what + ": " + name;
      };
    };
    QObject::connect(&MidiPorts(), &TMidiPortManager::DeviceGone, window.get(), follow("gone"));
    QObject::connect(&MidiPorts(), &TMidiPortManager::DeviceBack, window.get(), follow("back"));
  }
  QStringList deviceNews;

  QComboBox* ListOf(TMidiPortKind kind) const { return kind == mpkIn ? window->cbMIDIIn : window->cbMIDIOut; }

  static QStringList Entries(const QComboBox* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
    return entries;
  }

  static QStringList Without(QStringList entries, const QStringList& gone) {
    for (const QString& entry : gone) entries.removeAll(entry);
    return entries;
  }

  // Whether the entry of that text is shown as an awaited device's.
  static bool MarkedAwaited(const QComboBox* list, const QString& text) {
    const int index = list->findText(text);
    return index >= 0 && !list->itemData(index, Qt::ToolTipRole).toString().isEmpty();
  }

  void ExpectOpenOn(TMidiPortKind kind, const QString& device) {
    const QString port = kind == mpkIn ? "MidiIn" : "MidiOut";
    const TShape* shape = kind == mpkIn ? window->shMidiIn : window->shMidiOut;
    const TPortSeen seen = Port(kind);
    EXPECT_TRUE(seen.open) << port.toStdString();
    EXPECT_EQ(seen.device, device);
    EXPECT_EQ(ListOf(kind)->currentText(), device);
    EXPECT_EQ(shape->BrushColor(), kLime);
    EXPECT_EQ(shape->Hint(), "Port " + port + " ouvert");
    EXPECT_TRUE(seen.awaited.isEmpty()) << port.toStdString();
  }

  // Closed by its device's going, red, its hint saying so, the device still
  // chosen, its entry marked.
  void ExpectWaitingFor(TMidiPortKind kind, const QString& device) {
    const QString port = kind == mpkIn ? "MidiIn" : "MidiOut";
    const TShape* shape = kind == mpkIn ? window->shMidiIn : window->shMidiOut;
    const TPortSeen seen = Port(kind);
    EXPECT_FALSE(seen.open) << port.toStdString();
    EXPECT_EQ(ListOf(kind)->currentText(), device);
    EXPECT_TRUE(MarkedAwaited(ListOf(kind), device)) << port.toStdString();
    EXPECT_EQ(shape->BrushColor(), kRed);
    EXPECT_EQ(shape->Hint(), "Port " + port + " fermé : périphérique déconnecté, en attente de son retour");
    EXPECT_EQ(seen.awaited, device);
  }

  void ClearLog() { window->btnLogClearClick(window->btnLogClear); }

  std::string Log() const { return LogLines().join('\n').toStdString(); }

  static inline const QColor kLime{0x00, 0xFF, 0x00};
  static inline const QColor kRed{0xFF, 0x00, 0x00};
};
