/*
 * Implements the two rigs declared in AlsaDeviceRigs.h. Both keep the bytes they have read in a
 * buffer, add whatever is pending at each Received call, and split the whole buffer into messages,
 * so Received returns everything since the last ClearReceived and not only what is new.
 * ClearReceived first drains pending bytes and then empties the buffer, so traffic from before the
 * clear cannot reach the next Received. The card rig opens its raw MIDI reader lazily in
 * ClearReceived and drops it before each unbind, and its destructor binds the card again if a test
 * left it unplugged.
 */
#include "AlsaDeviceRigs.h"

#include <fcntl.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

QString Listed(const std::string& device) { return QString::fromStdString(device); }

// A negative client number counts as not connected, and the sequencer is not asked; otherwise both
// directions must be connected.
bool ProgramConnectedTo(int client) {
  return client >= 0 && ConnectedToOrvalis(client, true) && ConnectedToOrvalis(client, false);
}

}  // namespace

// ---- Clients of the test's own -----------------------------------------------

DeviceRig::Device AlsaClientDeviceRig::Plug(const std::string& name) {
  OpenDevice(name);
  // Bytes left under the same name by an earlier plug are discarded.
  received_[name].clear();
  return {name, Listed(name + ":port (ALSA)"), Listed(name + ":port (ALSA)")};
}

std::vector<DeviceRig::Message> AlsaClientDeviceRig::Received(const Device& device) {
  std::vector<uint8_t>& bytes = received_[device.name];
  if (SequencerTestClient* client = ClientOf(device)) {
    // Reads at most 4096 bytes and waits 2 ms, so a call never blocks for long.
    const std::vector<uint8_t> more = client->Read(4096, 2ms);
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  return SplitMessages(bytes);
}

void AlsaClientDeviceRig::ClearReceived(const Device& device) {
  // Drains what the client still holds first; clearing only the buffer would let those bytes show
  // up in the next Received.
  Received(device);
  received_[device.name].clear();
}

bool AlsaClientDeviceRig::JoinedToProgram(const Device& device) const {
  const SequencerTestClient* client = ClientOf(device);
  return client != nullptr && ProgramConnectedTo(client->Client());
}

// ---- The virtual raw MIDI card ------------------------------------------------

AlsaCardDeviceRig::~AlsaCardDeviceRig() {
  // The reader is closed before the card is bound again.
  reader_.reset();
  if (unplugged_) {
    EXPECT_TRUE(PlugVirtualRawMidi()) << "the next tests need the devices";
  }
}

QStringList AlsaCardDeviceRig::Companions(const Device&) const {
  return {Listed(kVirtualRawMidi0), Listed(kVirtualRawMidi2), Listed(kVirtualRawMidi3)};
}

DeviceRig::Device AlsaCardDeviceRig::Plug(const std::string& name) {
  EXPECT_TRUE(PlugVirtualRawMidi()) << "binding snd-virmidi";
  unplugged_ = false;
  // The device is always listed as the card's second device, whatever name it is plugged under.
  return {name, Listed(kVirtualRawMidi1), Listed(kVirtualRawMidi1)};
}

void AlsaCardDeviceRig::Unplug(const Device&) {
  // Closes the reader before unbinding; ClearReceived opens it again after the next Plug.
  reader_.reset();
  unplugged_ = true;
  EXPECT_TRUE(UnplugVirtualRawMidi()) << "unbinding snd-virmidi";
}

bool AlsaCardDeviceRig::Flap(const Device&, int times) {
  reader_.reset();
  unplugged_ = true;
  std::atomic<bool> flapping{true};
  std::atomic<int> flaps{0};
  // A cycle counts in `flaps` only when both its unplug and its plug succeed, and the first
  // failure ends the loop.
  std::thread flapper([&] {
    for (int i = 0; i < times; ++i) {
      if (!UnplugVirtualRawMidi()) break;
      std::this_thread::sleep_for(100ms);
      if (!PlugVirtualRawMidi()) break;
      ++flaps;
      std::this_thread::sleep_for(100ms);
    }
    flapping = false;
  });
  // Keeps the program's event loop running while the card flaps, so the window sees each change,
  // for 120 s at most.
  RunEventsUntil([&] { return !flapping; }, 120s);
  flapper.join();
  // Binds once more so the card is left plugged. The result holds only if every cycle completed:
  // with times 3, flaps must be 3 and this last bind must succeed.
  unplugged_ = !PlugVirtualRawMidi();
  return flaps == times && !unplugged_;
}

void AlsaCardDeviceRig::Send(const Device&, const Message& message) {
  // Opens the write device for each message, so sending does not depend on the reader.
  RawMidiDevice device(kRawMidi1, O_WRONLY);
  EXPECT_TRUE(device.Write(message));
}

std::vector<DeviceRig::Message> AlsaCardDeviceRig::Received(const Device&) {
  // With no reader open (before ClearReceived, or after an unplug), only the bytes already
  // buffered are split.
  if (reader_) {
    const std::vector<uint8_t> more = reader_->Read(4096, 2ms);
    received_.insert(received_.end(), more.begin(), more.end());
  }
  return SplitMessages(received_);
}

void AlsaCardDeviceRig::ClearReceived(const Device&) {
  // Opened only while plugged and only once; Received ignores its device argument, so an empty one
  // is passed.
  if (!unplugged_ && !reader_) reader_ = std::make_unique<RawMidiDevice>(kRawMidi1, O_RDONLY);
  Received({});
  received_.clear();
}

bool AlsaCardDeviceRig::JoinedToProgram(const Device&) const {
  // Looks up the card device's sequencer client by name at each call.
  return ProgramConnectedTo(SequencerClientNumber("Virtual Raw MIDI 0-1"));
}
