#pragma once
// The devices of the scriptable test back end (TestMidiServices): a device
// is an input and an output of its name, plugged in by adding both; the
// program is told of every change at once (a posted notice). What the
// program sent is what the back end accepted for sending, whichever device
// it went to; what a device sends goes to the input opened last.
//
// Owns the back end until TakeServices hands it over; the rig keeps using
// it afterwards, so the program's services must outlive the rig's use.
// Test thread only (Flap included).

#include "DeviceRig.h"
#include "TestMidiServices.h"

class ScriptedDeviceRig final : public DeviceRig {
 public:
  ScriptedDeviceRig();

  static std::unique_ptr<DeviceRig> Make() { return std::make_unique<ScriptedDeviceRig>(); }
  // The back end itself, for what only it can script.
  TestMidiServices& Midi() { return *midi_; }

  std::string WhyNotHere() const override { return {}; }
  std::unique_ptr<MidiServices> TakeServices() override;
  bool RealTime() const override { return false; }
  int MaxDevices() const override { return 16; }
  bool ListsInPlugOrder() const override { return true; }
  bool TellsPortsApart() const override { return false; }
  bool TellsEveryChange() const override { return true; }

  Device Plug(const std::string& name) override;
  void Unplug(const Device& device) override;
  // Every other going is told only together with the coming back after it.
  bool Flap(const Device& device, int times) override;

  void Send(const Device& device, const Message& message) override;
  std::vector<Message> Received(const Device& device) override;
  void ClearReceived(const Device& device) override;

  std::optional<int> OpenHandles(bool inputs) const override;

 private:
  void Tell();
  static void RunEvents();

  std::unique_ptr<TestMidiServices> owned_;
  TestMidiServices* midi_;
  bool running_ = false;  // the program has the back end: changes are told
};
