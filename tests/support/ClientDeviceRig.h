#pragma once
// A rig whose devices are clients of the sound server that the test makes
// itself (a JACK client, an ALSA sequencer client), each with a port that
// sends and one that receives, or one that does both: plugging a device
// opens a client of its name, unplugging closes it, flapping closes it and
// opens it again every 200 ms on a thread of its own.
//
// Client: a test client class with Send(message); its Open runs on the
// flapping thread too. The rig owns its clients. Threads as DeviceRig.h.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "SystemDeviceRig.h"

template <class Client>
class ClientDeviceRig : public SystemDeviceRig {
 public:
  int MaxDevices() const override { return 16; }

  void Unplug(const Device& device) override { clients_[device.name].reset(); }

  bool Flap(const Device& device, int times) override {
    std::unique_ptr<Client>& client = clients_[device.name];
    std::atomic<bool> flapping{true};
    bool back = true;
    std::thread flapper([&] {
      for (int i = 0; i < times && back; ++i) {
        client.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        client = OpenClient(device.name);
        back = client != nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      flapping = false;
    });
    RunEventsUntil([&] { return !flapping; }, std::chrono::seconds(120));
    flapper.join();
    return back;
  }

  void Send(const Device& device, const Message& message) override {
    if (Client* client = ClientOf(device)) client->Send(message);
  }

 protected:
  // The client of that name; null when it cannot be made under that name.
  virtual std::unique_ptr<Client> OpenClient(const std::string& name) const = 0;

  // Opens the device's client; null (and a test failure) when it cannot.
  Client* OpenDevice(const std::string& name) {
    std::unique_ptr<Client>& client = clients_[name];
    client = OpenClient(name);
    if (!client) ADD_FAILURE() << "no client named " << name;
    return client.get();
  }

  // Null while the device is unplugged.
  Client* ClientOf(const Device& device) const {
    const auto found = clients_.find(device.name);
    return found == clients_.end() ? nullptr : found->second.get();
  }

  // Closed before whatever the derived rig holds besides (a JACK test turn).
  void CloseAll() { clients_.clear(); }

 private:
  std::map<std::string, std::unique_ptr<Client>> clients_;  // null while unplugged
};
