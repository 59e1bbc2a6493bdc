#pragma once
// Devices on the VM's ALSA sequencer (AlsaTestSupport.h), the program running
// on the machine's MIDI services. Two rigs:
//  - AlsaClientDeviceRig: sequencer clients of the test's own, each with one
//    port "port" that sends and receives (a software synthesizer, a
//    keyboard's driver), listed as "client:port (ALSA)";
//  - AlsaCardDeviceRig: the kernel's card of four "Virtual Raw MIDI" devices,
//    unplugged and plugged back as a USB interface is; it holds one device,
//    "Virtual Raw MIDI 0-1" whatever name it is plugged under, the card's
//    three others coming and going with it. Its traffic goes through the raw
//    MIDI device behind it. Plugged back when the rig ends.
// Test thread, but for Flap's thread.

#include <map>

#include "AlsaTestSupport.h"
#include "ClientDeviceRig.h"

class AlsaClientDeviceRig final : public ClientDeviceRig<SequencerTestClient> {
 public:
  static std::unique_ptr<DeviceRig> Make() { return std::make_unique<AlsaClientDeviceRig>(); }

  std::string WhyNotHere() const override { return WhyNotTheVmSequencer(); }
  Device Plug(const std::string& name) override;
  std::vector<Message> Received(const Device& device) override;
  void ClearReceived(const Device& device) override;
  bool JoinedToProgram(const Device& device) const override;

 private:
  std::unique_ptr<SequencerTestClient> OpenClient(const std::string& name) const override {
    return SequencerTestClient::Open(name);
  }

  std::map<std::string, std::vector<uint8_t>> received_;
};

class AlsaCardDeviceRig final : public SystemDeviceRig {
 public:
  ~AlsaCardDeviceRig() override;
  static std::unique_ptr<DeviceRig> Make() { return std::make_unique<AlsaCardDeviceRig>(); }

  std::string WhyNotHere() const override { return WhyNotTheVmSequencer(); }
  int MaxDevices() const override { return 1; }
  QStringList Companions(const Device&) const override;

  Device Plug(const std::string& name) override;
  void Unplug(const Device& device) override;
  // Every 200 ms, on a thread of its own.
  bool Flap(const Device& device, int times) override;

  void Send(const Device& device, const Message& message) override;
  std::vector<Message> Received(const Device& device) override;
  void ClearReceived(const Device& device) override;
  bool JoinedToProgram(const Device& device) const override;

 private:
  bool unplugged_ = false;
  std::unique_ptr<RawMidiDevice> reader_;  // from ClearReceived until unplugged
  std::vector<uint8_t> received_;
};
