#pragma once
// A rig of real devices: the program runs on the machine's MIDI services,
// and its waits take real time. Threads as DeviceRig.h.

#include "DeviceRig.h"
#include "backends/SystemMidiServices.h"

class SystemDeviceRig : public DeviceRig {
 public:
  std::unique_ptr<MidiServices> TakeServices() override { return CreateSystemMidiServices(); }
  bool RealTime() const override { return true; }
};
