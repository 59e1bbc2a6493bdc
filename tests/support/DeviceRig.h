#pragma once
// The MIDI devices around the program under test, on one back end: a rig
// plugs a device in (one input and one output of one name), unplugs it,
// sends from it to the program and records what the program sent to it. The
// same scenarios of devices that come and go run on every rig that can play
// them (tests/main/DevicesComeAndGoScenarios.cpp); one rig a back end:
//   ScriptedDeviceRig.h   the scriptable test back end (TestMidiServices)
//   jack/JackDeviceRig.h  JACK clients of the suite's server
//   tests/alsa/window/AlsaDeviceRigs.h  the VM's ALSA sequencer: clients of
//                         the test's own, or the kernel's virtual raw MIDI card
// (the real ones over SystemDeviceRig.h, those of test clients over
// ClientDeviceRig.h).
//
// Ownership: the rig owns its devices; the MIDI services it hands out are
// the program's from then on. Threads: the test's thread only, but for
// Flap, which may run the devices on a thread of its own while it runs the
// test thread's event loop.

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "MidiServices.h"

class DeviceRig {
 public:
  using Message = std::vector<uint8_t>;

  // A device as the program's lists show it: what it sends is listed among
  // the inputs, what it receives among the outputs.
  struct Device {
    std::string name;  // as given to Plug
    QString input;
    QString output;
  };

  virtual ~DeviceRig() = default;

  // ---- What the rig is and can do -------------------------------------------
  // Empty when the rig can run here; otherwise why its tests skip.
  virtual std::string WhyNotHere() const = 0;
  // The MIDI services for the program, taken once, before the program starts.
  virtual std::unique_ptr<MidiServices> TakeServices() = 0;
  // Whether the program's waits must take real time (real devices settle).
  virtual bool RealTime() const = 0;
  // How many devices it can have plugged at once.
  virtual int MaxDevices() const = 0;
  // Whether the back end lists the devices in the order they were plugged
  // (a device plugged again comes last, before the program's own entries).
  virtual bool ListsInPlugOrder() const { return false; }
  // Whether the system may tell of a device's input and output apart (one
  // after the other, in either order).
  virtual bool TellsPortsApart() const { return true; }
  // Whether the program is told of each change on its own, so that it can
  // count every going and coming of a flapping device.
  virtual bool TellsEveryChange() const { return false; }
  // The entries of other devices that go and come with this one (the other
  // ports of one card).
  virtual QStringList Companions(const Device&) const { return {}; }

  // ---- Devices ------------------------------------------------------------
  // Plugs in the device of that name, or plugs it in again, and lets the
  // system tell it (the program may learn of it later).
  virtual Device Plug(const std::string& name) = 0;
  virtual void Unplug(const Device& device) = 0;
  // Unplugs the device and plugs it back `times` times, while running the
  // test thread's event loop, as fast as a loose cable does; true once it
  // flapped that often and is plugged in at the end.
  virtual bool Flap(const Device& device, int times) = 0;

  // ---- Traffic ------------------------------------------------------------
  virtual void Send(const Device& device, const Message& message) = 0;
  // What the program sent to the device since it was plugged in or the last
  // ClearReceived; nothing while it is unplugged.
  virtual std::vector<Message> Received(const Device& device) = 0;
  virtual void ClearReceived(const Device& device) = 0;
  // Runs attempt() and waits until done() holds (done may run the event
  // loop); a rig whose back end can drop messages (a JACK period lost while
  // its graph changes) tries again a few times. True once done() held.
  virtual bool Retry(const std::function<void()>& attempt, const std::function<bool()>& done) const;

  // ---- What the system shows ------------------------------------------------
  // Whether the system shows the program's ports joined to this device as it
  // is now (both ways); a back end that cannot show it says yes.
  virtual bool JoinedToProgram(const Device&) const { return true; }
  // How many inputs (or outputs) the program holds open on the back end
  // (opens less closes), where the back end can tell.
  virtual std::optional<int> OpenHandles(bool /*inputs*/) const { return std::nullopt; }

 protected:
  // Runs the event loop until `done` holds or `timeout` passed; done's value.
  static bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // The short messages in a stream of bytes, each from its status byte on.
  static std::vector<Message> SplitMessages(const std::vector<uint8_t>& bytes);
};

// How a parameterised test makes its rig; printed as its name.
struct DeviceRigKind {
  const char* name;
  std::unique_ptr<DeviceRig> (*make)();
};
inline std::ostream& operator<<(std::ostream& os, const DeviceRigKind& kind) { return os << kind.name; }
