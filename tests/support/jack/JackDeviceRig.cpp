/*
 * Adapts the device rig to JACK: each device is a JackTestClient opened under an exact name. Plug
 * reports the port names the program lists it under. The message and connection queries forward to
 * the client that ClientOf finds for a device, and answer empty or false when there is none.
 */
#include "JackDeviceRig.h"

#include "JackTestTurn.h"

// The turn is held from construction, so the program's own JACK client, made later, runs while the
// rig holds it.
JackDeviceRig::JackDeviceRig() : turn_(JackTestTurn()) {}

// The clients close before the turn is given back.
JackDeviceRig::~JackDeviceRig() { CloseAll(); }

std::string JackDeviceRig::WhyNotHere() const {
  // An empty string means the tests may run here.
  return JackTestClient::ServerRunning() ? std::string() : JackTestClient::kNoServer;
}

std::unique_ptr<JackTestClient> JackDeviceRig::OpenClient(const std::string& name) const {
  // About 20 tries 10 ms apart, roughly 200 ms. A client whose server-given name differs from the
  // one asked for is dropped and tried again, since the program lists devices by that name.
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto client = JackTestClient::Open(name);
    if (client && client->ClientName() == name) return client;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

DeviceRig::Device JackDeviceRig::Plug(const std::string& name) {
  OpenDevice(name);
  const QString listed = QString::fromStdString(name);
  return {name, listed + ":out (JACK)", listed + ":in (JACK)"};
}

std::vector<DeviceRig::Message> JackDeviceRig::Received(const Device& device) {
  const JackTestClient* client = ClientOf(device);
  return client ? client->Received() : std::vector<Message>{};
}

void JackDeviceRig::ClearReceived(const Device& device) {
  if (JackTestClient* client = ClientOf(device)) client->ClearReceived();
}

bool JackDeviceRig::Retry(const std::function<void()>& attempt, const std::function<bool()>& done) const {
  return JackTestClient::Retry(attempt, done);
}

bool JackDeviceRig::JoinedToProgram(const Device& device) const {
  const JackTestClient* client = ClientOf(device);
  return client != nullptr && client->BothPortsConnected();
}
