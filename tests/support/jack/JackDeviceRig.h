#pragma once
// Devices that are JACK clients of the suite's server (JackTestClient: one
// MIDI input port "in", one output port "out"), the program running on the
// machine's MIDI services. The program lists a client's "out" among its
// inputs as "client:out (JACK)", its "in" among the outputs.
//
// The rig holds the JACK test turn (JackTestTurn.h) for its whole life, the
// program's own client included. A changing graph may skip a period: Retry
// repeats. Test thread, but for Flap's thread.

#include "ClientDeviceRig.h"
#include "JackTestClient.h"

class JackDeviceRig final : public ClientDeviceRig<JackTestClient> {
 public:
  JackDeviceRig();
  ~JackDeviceRig() override;

  static std::unique_ptr<DeviceRig> Make() { return std::make_unique<JackDeviceRig>(); }

  std::string WhyNotHere() const override;
  Device Plug(const std::string& name) override;
  std::vector<Message> Received(const Device& device) override;
  void ClearReceived(const Device& device) override;
  bool Retry(const std::function<void()>& attempt, const std::function<bool()>& done) const override;
  // Both of the client's ports are connected (to the program's: nothing else connects them).
  bool JoinedToProgram(const Device& device) const override;

 private:
  // PipeWire may take a moment to let a client's name go: tries a few times.
  std::unique_ptr<JackTestClient> OpenClient(const std::string& name) const override;

  std::shared_ptr<const void> turn_;
};
