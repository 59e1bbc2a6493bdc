#pragma once
// A device source whose devices a test scripts, for the services of the
// program (BackendMidiServices) to run over in tests (TestMidiServices):
//  - devices: the test adds and removes inputs and outputs; each carries the
//    capabilities the test gave it, for TestMidiServices to show (a source
//    describes its devices by name only). A device added again under the
//    same name is another device: a connection to the one that went stays gone.
//  - outputs give long messages back at once or when the test says, and can
//    loop to an input device;
//  - inputs are fed by the test, through the services' own InputDelivery
//    (RawInputDriver for what only a platform driver does), on a delivery
//    thread of the source's own.
// Places are those of the lists as they are now (the services' device ids
// once they list again).
//
// Threads: the DeviceSource members and the devices belong to the test's
// (user-interface) thread; the inputs may be fed from any thread. Every
// call into an InputDelivery or a LongMessageDone runs on the delivery thread
// (started by the constructor, joined by the destructor) while the caller
// waits, holding the source's lock: a connection that closes waits for a
// delivery under way, and deliveries come one at a time.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DeliveryThread.h"
#include "backends/common/DeviceSource.h"
#include "backends/common/MidiClock.h"

class ScriptedDeviceSource final : public DeviceSource {
 public:
  ScriptedDeviceSource();
  ~ScriptedDeviceSource() override;
  ScriptedDeviceSource(const ScriptedDeviceSource&) = delete;
  ScriptedDeviceSource& operator=(const ScriptedDeviceSource&) = delete;

  // The clock for the services over the source: the steady clock, but for a
  // message the test stamps, which reads as that many milliseconds after the
  // input's start.
  static MidiClock Clock();

  // ---- Devices --------------------------------------------------------------
  // Each returns the new device's place; its name is the capabilities' szPname.
  size_t AddInput(const MIDIINCAPS& caps);
  size_t AddOutput(const MIDIOUTCAPS& caps);
  size_t OutputCount() const;
  // Remove the first device of that name; false when there is none.
  bool RemoveInput(const std::string& name);
  bool RemoveOutput(const std::string& name);
  void RemoveAll();
  // Editable in place until the next device is added.
  MIDIINCAPS& InputCaps(size_t place);
  MIDIOUTCAPS& OutputCaps(size_t place);
  // Those of the first device of that name; none when none has it.
  std::optional<MIDIINCAPS> InputCapsOf(const std::string& name) const;
  std::optional<MIDIOUTCAPS> OutputCapsOf(const std::string& name) const;
  // Calls the watcher from the event loop (posted), once a call.
  void NotifyChanged();
  // What the output device accepts from now on also reaches the input device.
  void Loop(size_t outputPlace, size_t inputPlace);

  // ---- Outputs --------------------------------------------------------------
  void SetAutoComplete(bool atOnce);
  size_t PendingLongMessages() const;
  // Gives back the oldest n pending long messages, the outputs taken in the
  // order they were opened.
  void CompleteLongMessages(size_t n);
  bool OutputOpen() const;

  // ---- Inputs -----------------------------------------------------------------
  // The input is the open one of that handle, 0 for the one opened last; each
  // returns false (and does nothing) when there is none, its device has gone
  // or it is stopped.
  // Bytes as a device sends them, stamped `stampMs` after the input's start.
  bool Receive(HMIDI handle, const std::vector<uint8_t>& bytes, uint32_t stampMs);
  // The same, received by the driver at `arrived`.
  bool ReceiveAt(HMIDI handle, const std::vector<uint8_t>& bytes,
                 std::chrono::steady_clock::time_point arrived);
  // As RawInputDriver does.
  bool ReturnHeaders(HMIDI handle, uint32_t msg, const std::vector<uint8_t>& bytes,
                     uint32_t stampMs, bool everyByte);
  bool Notify(HMIDI handle, uint32_t msg, uintptr_t param1, uintptr_t param2);
  // Null when no header waits.
  MIDIHDR* TakeHeader(HMIDI handle);
  size_t WaitingHeaders(HMIDI handle) const;
  bool InputOpen() const;
  bool InputStarted() const;

  // ---- DeviceSource -----------------------------------------------------------
  std::vector<std::string> InputNames() override;
  std::vector<std::string> OutputNames() override;
  MMRESULT OpenInput(const std::string& name, InputDelivery& delivery,
                     std::unique_ptr<InputConnection>* connection) override;
  MMRESULT OpenOutput(const std::string& name, const LongMessageDone& done,
                      std::unique_ptr<OutputConnection>* connection) override;
  void Watch(std::function<void()> changed) override;
  uint16_t ProductId() const override { return 1; }
  uint32_t DriverVersion() const override { return 0x0100; }

 private:
  class Input;
  class Output;
  template <typename Caps>
  struct Device {
    Caps caps;
    uint64_t key;  // its own, which a place is not once devices go
  };
  using Lock = std::lock_guard<std::mutex>;

  // The key of the first device of that name now, if any; takes the lock.
  template <typename Devices>
  std::optional<uint64_t> KeyNamed(const Devices& devices, const std::string& name) const;
  bool InputPresent(uint64_t key) const;
  bool OutputPresent(uint64_t key) const;
  // The open input of the handle (0: the one opened last), or null.
  Input* OpenedInput(HMIDI handle) const;
  // The same, when feeding reaches it: its device is there and it runs.
  Input* FedInput(HMIDI handle) const;
  Input* LoopedInput(uint64_t outputKey) const;
  // Runs job(delivery) on the delivery thread for the input that feeding
  // reaches; its answer, false when there is none.
  template <typename Job>
  bool Feed(HMIDI handle, const Job& job);
  MMRESULT SendShort(Output& output, const uint8_t* bytes, size_t count);
  MMRESULT SendLong(Output& output, MIDIHDR* hdr);
  // Gives back up to n pending long messages of the output (all outputs when
  // null); with the lock held.
  void Complete(Output* output, size_t n);
  // A connection from its construction to its destruction; closing gives back
  // an output's pending long messages.
  void Opened(Input& input);
  void Opened(Output& output);
  void Closed(const Input& input);
  void Closed(Output& output);

  mutable std::mutex mutex_;
  std::vector<Device<MIDIINCAPS>> inputs_;
  std::vector<Device<MIDIOUTCAPS>> outputs_;
  uint64_t nextKey_ = 1;
  std::map<uint64_t, uint64_t> loops_;  // output device key -> input device key
  std::vector<Input*> openInputs_;      // in the order they were opened
  std::vector<Output*> openOutputs_;
  bool autoComplete_ = true;
  // Shared with the posted calls, which may outlive the source.
  std::shared_ptr<std::function<void()>> watcher_ = std::make_shared<std::function<void()>>();
  DeliveryThread delivery_;  // last: joined before the rest goes
};
