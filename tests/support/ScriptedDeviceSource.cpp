/*
 * Implements a DeviceSource whose device lists, loops and input feeding a test scripts, all
 * guarded by one mutex. Each device gets a key from a counter that only grows, so a connection
 * follows its device by key and reads as gone once no listed device has that key, even if a
 * namesake is added. Connections register in the open lists on construction and unregister on
 * destruction. Outputs hold sent long headers until Complete passes them to their done callback.
 * Calls into an InputDelivery or a done callback run through delivery_.Run with the lock held, and
 * a stamped receive sets a thread-local time that Clock reads.
 */
#include "ScriptedDeviceSource.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

#include "RawInputDriver.h"
#include "backends/common/InputDelivery.h"

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// What the clock reads on the delivery thread while a stamped message goes.
thread_local std::optional<SteadyTime> tStampedNow;

// Scope guard for tStampedNow: it is set for the current thread while one stamped Receive runs and
// cleared on leaving, even by an exception, so later Clock reads fall back to the steady clock.
// Copying is deleted, so only one guard clears the stamp.
class StampedNow {
 public:
  explicit StampedNow(SteadyTime now) { tStampedNow = now; }
  ~StampedNow() { tStampedNow.reset(); }
  StampedNow(const StampedNow&) = delete;
  StampedNow& operator=(const StampedNow&) = delete;
};

// Hands the bytes to the input as received `stampMs` after its start. The
// delivery thread.
void ReceiveStamped(InputDelivery& input, const uint8_t* bytes, size_t count, uint32_t stampMs) {
  // With stampMs 250, any Clock call made inside Receive on this thread reads StartTime + 250 ms.
  const StampedNow now(RawInputDriver::StartTime(input) + std::chrono::milliseconds(stampMs));
  input.Receive(bytes, count);
}

template <typename Devices>
auto FindNamed(Devices& devices, const std::string& name) {
  // Compares the szPname C string with the name and returns the first match in list order.
  return std::find_if(devices.begin(), devices.end(),
                      [&](const auto& device) { return device.caps.szPname == name; });
}

template <typename Devices>
bool RemoveNamed(Devices& devices, const std::string& name) {
  const auto found = FindNamed(devices, name);
  // Only the first match is erased; a second device of the same name stays listed.
  if (found == devices.end()) return false;
  devices.erase(found);
  return true;
}

template <typename Devices>
std::vector<std::string> NamesOf(const Devices& devices) {
  std::vector<std::string> names;
  for (const auto& device : devices) names.push_back(device.caps.szPname);
  return names;
}

}  // namespace

// ---- Connections ----------------------------------------------------------------

class ScriptedDeviceSource::Input final : public InputConnection {
 public:
  // Registers under the source's lock on construction, and the destructor unregisters, so the open
  // lists hold the connections that are alive.
  Input(ScriptedDeviceSource& source, uint64_t deviceKey, InputDelivery& delivery)
      : deviceKey(deviceKey), delivery(delivery), source_(source) {
    source_.Opened(*this);
  }
  ~Input() override { source_.Closed(*this); }

  // Checks by key, not name: a device unplugged and added again under the same name has a new key,
  // so this stays true.
  bool Gone() override {
    const Lock lock(source_.mutex_);
    return !source_.InputPresent(deviceKey);
  }

  const uint64_t deviceKey;
  InputDelivery& delivery;

 private:
  ScriptedDeviceSource& source_;
};

class ScriptedDeviceSource::Output final : public OutputConnection {
 public:
  Output(ScriptedDeviceSource& source, uint64_t deviceKey, const LongMessageDone& done)
      : deviceKey(deviceKey), done(done), source_(source) {
    source_.Opened(*this);
  }
  ~Output() override { source_.Closed(*this); }

  MMRESULT SendShort(const uint8_t* bytes, size_t count) override {
    return source_.SendShort(*this, bytes, count);
  }
  MMRESULT SendLong(MIDIHDR* hdr) override { return source_.SendLong(*this, hdr); }
  void Flush() override {
    const Lock lock(source_.mutex_);
    // SIZE_MAX as n gives back every pending long message of this output at once.
    source_.Complete(this, SIZE_MAX);
  }
  bool Gone() override {
    const Lock lock(source_.mutex_);
    return !source_.OutputPresent(deviceKey);
  }

  const uint64_t deviceKey;
  const LongMessageDone done;
  std::deque<MIDIHDR*> pending;  // sent, not yet given back; the source's lock

 private:
  ScriptedDeviceSource& source_;
};

// ---- Source -------------------------------------------------------------------

ScriptedDeviceSource::ScriptedDeviceSource() = default;

ScriptedDeviceSource::~ScriptedDeviceSource() = default;

MidiClock ScriptedDeviceSource::Clock() {
  // Only a thread inside a stamped receive sees a stamp; every other read gets
  // steady_clock::now().
  return [] { return tStampedNow.value_or(std::chrono::steady_clock::now()); };
}

size_t ScriptedDeviceSource::AddInput(const MIDIINCAPS& caps) {
  const Lock lock(mutex_);
  inputs_.push_back({caps, nextKey_++});
  // The place is the index now; later removals shift places, while keys stay.
  return inputs_.size() - 1;
}

size_t ScriptedDeviceSource::AddOutput(const MIDIOUTCAPS& caps) {
  const Lock lock(mutex_);
  outputs_.push_back({caps, nextKey_++});
  return outputs_.size() - 1;
}

size_t ScriptedDeviceSource::OutputCount() const {
  const Lock lock(mutex_);
  return outputs_.size();
}

// Connections already open on the removed device read as gone from now on.
bool ScriptedDeviceSource::RemoveInput(const std::string& name) {
  const Lock lock(mutex_);
  return RemoveNamed(inputs_, name);
}

bool ScriptedDeviceSource::RemoveOutput(const std::string& name) {
  const Lock lock(mutex_);
  return RemoveNamed(outputs_, name);
}

// Loops and open connections stay, but every connection reads as gone and feeding reaches none.
void ScriptedDeviceSource::RemoveAll() {
  const Lock lock(mutex_);
  inputs_.clear();
  outputs_.clear();
}

MIDIINCAPS& ScriptedDeviceSource::InputCaps(size_t place) {
  const Lock lock(mutex_);
  // The reference outlives the lock, and a later push_back may reallocate inputs_, so edit it
  // before adding a device.
  return inputs_.at(place).caps;
}

MIDIOUTCAPS& ScriptedDeviceSource::OutputCaps(size_t place) {
  const Lock lock(mutex_);
  return outputs_.at(place).caps;
}

std::optional<MIDIINCAPS> ScriptedDeviceSource::InputCapsOf(const std::string& name) const {
  const Lock lock(mutex_);
  const auto found = FindNamed(inputs_, name);
  if (found == inputs_.end()) return std::nullopt;
  return found->caps;
}

std::optional<MIDIOUTCAPS> ScriptedDeviceSource::OutputCapsOf(const std::string& name) const {
  const Lock lock(mutex_);
  const auto found = FindNamed(outputs_, name);
  if (found == outputs_.end()) return std::nullopt;
  return found->caps;
}

void ScriptedDeviceSource::NotifyChanged() {
  // Each call posts one call, which captures a copy of the shared pointer, so it still finds the
  // function if the source is destroyed first.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [watcher = watcher_] {
        const std::function<void()> call = *watcher;  // it may watch anew
        if (call) call();
      },
      Qt::QueuedConnection);
}

// Replaces the function in place, so calls already posted run the newest watcher.
void ScriptedDeviceSource::Watch(std::function<void()> changed) { *watcher_ = std::move(changed); }

void ScriptedDeviceSource::Loop(size_t outputPlace, size_t inputPlace) {
  const Lock lock(mutex_);
  // Keyed by device keys, so the loop ends when either device goes; a re-added namesake is not
  // looped. A second Loop from the same output replaces the first.
  loops_[outputs_.at(outputPlace).key] = inputs_.at(inputPlace).key;
}

// Takes no lock: each caller already holds mutex_.
bool ScriptedDeviceSource::InputPresent(uint64_t key) const {
  return std::any_of(inputs_.begin(), inputs_.end(), [&](const auto& d) { return d.key == key; });
}

bool ScriptedDeviceSource::OutputPresent(uint64_t key) const {
  return std::any_of(outputs_.begin(), outputs_.end(), [&](const auto& d) { return d.key == key; });
}

std::vector<std::string> ScriptedDeviceSource::InputNames() {
  const Lock lock(mutex_);
  return NamesOf(inputs_);
}

std::vector<std::string> ScriptedDeviceSource::OutputNames() {
  const Lock lock(mutex_);
  return NamesOf(outputs_);
}

template <typename Devices>
std::optional<uint64_t> ScriptedDeviceSource::KeyNamed(const Devices& devices,
                                                       const std::string& name) const {
  const Lock lock(mutex_);
  const auto found = FindNamed(devices, name);
  if (found == devices.end()) return std::nullopt;
  return found->key;
}

MMRESULT ScriptedDeviceSource::OpenInput(const std::string& name, InputDelivery& delivery,
                                         std::unique_ptr<InputConnection>* connection) {
  const std::optional<uint64_t> key = KeyNamed(inputs_, name);
  if (!key) return MIDIERR_NODEVICE;
  {
    const Lock lock(mutex_);
    const auto onIt = [&](const Input* open) { return open->deviceKey == *key; };
    // One connection per input device: a second open of the same device gets MMSYSERR_ALLOCATED,
    // while outputs take any number.
    if (std::any_of(openInputs_.begin(), openInputs_.end(), onIt)) return MMSYSERR_ALLOCATED;
  }
  *connection = std::make_unique<Input>(*this, *key, delivery);
  return MMSYSERR_NOERROR;
}

MMRESULT ScriptedDeviceSource::OpenOutput(const std::string& name, const LongMessageDone& done,
                                          std::unique_ptr<OutputConnection>* connection) {
  const std::optional<uint64_t> key = KeyNamed(outputs_, name);
  if (!key) return MIDIERR_NODEVICE;
  *connection = std::make_unique<Output>(*this, *key, done);
  return MMSYSERR_NOERROR;
}

void ScriptedDeviceSource::Opened(Input& input) {
  const Lock lock(mutex_);
  openInputs_.push_back(&input);
}

void ScriptedDeviceSource::Opened(Output& output) {
  const Lock lock(mutex_);
  openOutputs_.push_back(&output);
}

void ScriptedDeviceSource::Closed(const Input& input) {
  const Lock lock(mutex_);
  std::erase(openInputs_, &input);
}

void ScriptedDeviceSource::Closed(Output& output) {
  const Lock lock(mutex_);
  // Pending headers go back before unregistering, because Complete walks only openOutputs_ and
  // could not reach them afterwards.
  Complete(&output, SIZE_MAX);
  std::erase(openOutputs_, &output);
}

// ---- Outputs ------------------------------------------------------------------

ScriptedDeviceSource::Input* ScriptedDeviceSource::LoopedInput(uint64_t outputKey) const {
  const auto loop = loops_.find(outputKey);
  // Null when the output has no loop, the looped device is gone, or no connection is open on it.
  if (loop == loops_.end() || !InputPresent(loop->second)) return nullptr;
  for (Input* input : openInputs_) {
    if (input->deviceKey == loop->second) return input;
  }
  return nullptr;
}

MMRESULT ScriptedDeviceSource::SendShort(Output& output, const uint8_t* bytes, size_t count) {
  const Lock lock(mutex_);
  if (!OutputPresent(output.deviceKey)) return MIDIERR_NODEVICE;
  if (Input* looped = LoopedInput(output.deviceKey)) {
    // Stamp 0 makes looped bytes read as arriving at the input's start. The caller waits for the
    // run, so SendShort returns after the input has handled the bytes.
    delivery_.Run([&] { ReceiveStamped(looped->delivery, bytes, count, 0); });
  }
  return MMSYSERR_NOERROR;
}

MMRESULT ScriptedDeviceSource::SendLong(Output& output, MIDIHDR* hdr) {
  const Lock lock(mutex_);
  if (!OutputPresent(output.deviceKey)) return MIDIERR_NODEVICE;
  if (Input* looped = LoopedInput(output.deviceKey)) {
    // Loops the whole buffer, dwBufferLength bytes, not dwBytesRecorded.
    delivery_.Run([&] { ReceiveStamped(looped->delivery, hdr->lpData, hdr->dwBufferLength, 0); });
  }
  // Queued whether looped or not; with auto-complete, every pending header of this output goes
  // back before SendLong returns.
  output.pending.push_back(hdr);
  if (autoComplete_) Complete(&output, SIZE_MAX);
  return MMSYSERR_NOERROR;
}

// n is shared across the outputs in open order. For example, n 3 with two outputs holding 2
// headers each gives back both of the first and the oldest of the second. Headers are gathered
// first, then handed to done in that order in one delivery run.
void ScriptedDeviceSource::Complete(Output* output, size_t n) {
  std::vector<std::pair<const Output*, MIDIHDR*>> finished;
  for (Output* open : openOutputs_) {
    if (output != nullptr && open != output) continue;
    for (; n > 0 && !open->pending.empty(); --n) {
      finished.emplace_back(open, open->pending.front());
      open->pending.pop_front();
    }
  }
  // Nothing pending means no delivery run.
  if (finished.empty()) return;
  delivery_.Run([&] {
    for (const auto& [from, hdr] : finished) from->done(hdr);
  });
}

void ScriptedDeviceSource::SetAutoComplete(bool atOnce) {
  const Lock lock(mutex_);
  autoComplete_ = atOnce;
}

size_t ScriptedDeviceSource::PendingLongMessages() const {
  const Lock lock(mutex_);
  size_t total = 0;
  for (const Output* output : openOutputs_) total += output->pending.size();
  return total;
}

void ScriptedDeviceSource::CompleteLongMessages(size_t n) {
  const Lock lock(mutex_);
  Complete(nullptr, n);
}

bool ScriptedDeviceSource::OutputOpen() const {
  const Lock lock(mutex_);
  return !openOutputs_.empty();
}

// ---- Inputs -------------------------------------------------------------------

ScriptedDeviceSource::Input* ScriptedDeviceSource::OpenedInput(HMIDI handle) const {
  // Handle 0 picks the last input opened; any other handle must match the handle of the input's
  // InputDelivery.
  if (handle == 0) return openInputs_.empty() ? nullptr : openInputs_.back();
  for (Input* input : openInputs_) {
    if (RawInputDriver::Handle(input->delivery) == handle) return input;
  }
  return nullptr;
}

ScriptedDeviceSource::Input* ScriptedDeviceSource::FedInput(HMIDI handle) const {
  Input* input = OpenedInput(handle);
  if (input == nullptr || !InputPresent(input->deviceKey)) return nullptr;
  // Feeding needs the device present and the input running. TakeHeader and WaitingHeaders use
  // OpenedInput instead, so they also reach stopped inputs and inputs whose device has gone.
  return RawInputDriver::Running(input->delivery) ? input : nullptr;
}

template <typename Job>
bool ScriptedDeviceSource::Feed(HMIDI handle, const Job& job) {
  const Lock lock(mutex_);
  Input* input = FedInput(handle);
  if (input == nullptr) return false;
  bool delivered = false;
  // The job runs on the delivery thread with mutex_ held, so an Input that closes waits in Closed
  // and stays valid for the whole job.
  delivery_.Run([&] { delivered = job(input->delivery); });
  return delivered;
}

bool ScriptedDeviceSource::Receive(HMIDI handle, const std::vector<uint8_t>& bytes,
                                   uint32_t stampMs) {
  return Feed(handle, [&](InputDelivery& input) {
    ReceiveStamped(input, bytes.data(), bytes.size(), stampMs);
    // Once the input is reached the answer is true, unlike the RawInputDriver jobs, which also
    // report whether a callback was set.
    return true;
  });
}

bool ScriptedDeviceSource::ReceiveAt(HMIDI handle, const std::vector<uint8_t>& bytes,
                                     std::chrono::steady_clock::time_point arrived) {
  return Feed(handle, [&](InputDelivery& input) {
    // The arrival time is passed straight through, without the thread-local stamp.
    input.Receive(bytes.data(), bytes.size(), arrived);
    return true;
  });
}

bool ScriptedDeviceSource::ReturnHeaders(HMIDI handle, uint32_t msg,
                                         const std::vector<uint8_t>& bytes, uint32_t stampMs,
                                         bool everyByte) {
  return Feed(handle, [&](InputDelivery& input) {
    return RawInputDriver::ReturnHeaders(input, msg, bytes, stampMs, everyByte);
  });
}

bool ScriptedDeviceSource::Notify(HMIDI handle, uint32_t msg, uintptr_t param1,
                                  uintptr_t param2) {
  return Feed(handle, [&](InputDelivery& input) {
    return RawInputDriver::Notify(input, msg, param1, param2);
  });
}

MIDIHDR* ScriptedDeviceSource::TakeHeader(HMIDI handle) {
  const Lock lock(mutex_);
  Input* input = OpenedInput(handle);
  if (input == nullptr) return nullptr;
  MIDIHDR* hdr = nullptr;
  // Runs on the delivery thread like the other driver actions, but without the running and
  // presence checks of Feed.
  delivery_.Run([&] { hdr = RawInputDriver::TakeHeader(input->delivery); });
  return hdr;
}

size_t ScriptedDeviceSource::WaitingHeaders(HMIDI handle) const {
  const Lock lock(mutex_);
  const Input* input = OpenedInput(handle);
  return input == nullptr ? 0 : RawInputDriver::WaitingHeaders(input->delivery);
}

bool ScriptedDeviceSource::InputOpen() const {
  const Lock lock(mutex_);
  return !openInputs_.empty();
}

bool ScriptedDeviceSource::InputStarted() const {
  const Lock lock(mutex_);
  // True when any open input runs, whether its device is still listed or not.
  return std::any_of(openInputs_.begin(), openInputs_.end(), [](const Input* input) {
    return RawInputDriver::Running(input->delivery);
  });
}
