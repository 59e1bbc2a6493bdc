/*
 * Drives TestMidiServices as a DeviceRig: a device is an input and an output of one name, added or
 * removed together. Change notices go out only once TakeServices has handed the back end over, and
 * traffic is packed into and unpacked from short messages.
 */
#include "ScriptedDeviceRig.h"

#include <QCoreApplication>

ScriptedDeviceRig::ScriptedDeviceRig()
    : owned_(std::make_unique<TestMidiServices>()), midi_(owned_.get()) {}

// owned_ is empty afterwards, but midi_ still points at the back end, so the rig goes on scripting
// it.
std::unique_ptr<MidiServices> ScriptedDeviceRig::TakeServices() {
  running_ = true;
  return std::move(owned_);
}

DeviceRig::Device ScriptedDeviceRig::Plug(const std::string& name) {
  midi_->AddInputDevice(name);
  midi_->AddOutputDevice(name);
  Tell();
  return {name, QString::fromStdString(name), QString::fromStdString(name)};
}

void ScriptedDeviceRig::Unplug(const Device& device) {
  midi_->RemoveInputDevice(device.name);
  midi_->RemoveOutputDevice(device.name);
  Tell();
}

bool ScriptedDeviceRig::Flap(const Device& device, int times) {
  for (int i = 0; i < times; ++i) {
    midi_->RemoveInputDevice(device.name);
    midi_->RemoveOutputDevice(device.name);
    // Removal is told only on even rounds, and RunEvents lets a posted notice run before the
    // device returns. With times 2, round 0 tells both the going and the coming, while round 1
    // tells only the coming.
    if (i % 2 == 0) Tell();
    RunEvents();
    midi_->AddInputDevice(device.name);
    midi_->AddOutputDevice(device.name);
    Tell();
    RunEvents();
  }
  return true;
}

void ScriptedDeviceRig::RunEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void ScriptedDeviceRig::Tell() {
  if (running_) midi_->NotifyDevicesChanged();
}

void ScriptedDeviceRig::Send(const Device&, const Message& message) {
  uint32_t packed = 0;
  // At most three bytes, first byte lowest: {0x90, 0x3C, 0x7F} packs to 0x7F3C90.
  for (size_t i = 0; i < message.size() && i < 3; ++i) packed |= uint32_t{message[i]} << (8 * i);
  midi_->DeliverShort(packed);
}

std::vector<DeviceRig::Message> ScriptedDeviceRig::Received(const Device&) {
  std::vector<uint8_t> bytes;
  for (const uint32_t packed : midi_->ShortMessages()) {
    const uint8_t status = packed & 0xFF;
    // Bytes per status: 1 from F0 up, 2 for C0 to DF (0xD5 & 0xE0 is 0xC0), and 3 otherwise.
    const int length = status >= 0xF0 ? 1 : (status & 0xE0) == 0xC0 ? 2 : 3;
    for (int i = 0; i < length; ++i) bytes.push_back((packed >> (8 * i)) & 0xFF);
  }
  return SplitMessages(bytes);
}

void ScriptedDeviceRig::ClearReceived(const Device&) { midi_->ClearSent(); }

std::optional<int> ScriptedDeviceRig::OpenHandles(bool inputs) const {
  const std::string kind = inputs ? "midiIn" : "midiOut";
  // Counted from calls: opens minus closes of midiIn or midiOut.
  return midi_->CallCount(kind + "Open") - midi_->CallCount(kind + "Close");
}
