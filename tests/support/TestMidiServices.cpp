/*
 * Puts the program's own MIDI services (BackendMidiServices) over one ScriptedDeviceSource and
 * answers each MidiServices call through them, with scripted behaviour added before and after.
 * Most operations first pass through Injected, which records the call, runs any BeforeNext action
 * due for it, and may return a scripted failure so the services never see the call. Calls that get
 * through go to services_, and their results are then adjusted: capabilities are replaced by the
 * scripted ones, accepted sends are recorded, and volume, patch caching and driver messages are
 * answered here where the services report kMidiNotSupported. The scripts and records are shared
 * under mutex_, while device scripting and delivery go straight to source_.
 */
#include "TestMidiServices.h"

#include <algorithm>
#include <utility>

#include "MidiBytes.h"
#include "ScriptedDeviceSource.h"
#include "backends/common/BackendMidiServices.h"
#include "backends/common/ErrorTexts.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

// Turns a pointer into a plain number so that header and array arguments can be stored in
// Call::args next to ids and handles.
uint64_t Num(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The bytes of a short message as a device sends it; none for a packing no
// device sends whole.
std::vector<uint8_t> DeviceBytes(uint32_t packed) {
  const auto status = static_cast<uint8_t>(packed);
  // F7 gets length 0 here whatever ShortMessageLength says for it, so a lone end-of-sysex is never
  // sent as device bytes and goes to the raw path instead.
  const int length = status == 0xF7 ? 0 : ShortMessageLength(status);
  // Rejects a status with no short length, and any set bits above the message's bytes. If length
  // is 3, packed >> 24 must be 0: 0x403C90 passes and 0x01403C90 does not.
  if (length == 0 || (packed >> (8 * length)) != 0) return {};
  std::vector<uint8_t> bytes{status};
  // Data bytes are taken from the low byte upward. With length 3, 0x403C90 gives {0x90, 0x3C,
  // 0x40}.
  for (int i = 1; i < length; ++i) bytes.push_back(static_cast<uint8_t>(packed >> (8 * i)));
  // A data byte with its top bit set cannot appear in a message a device sends whole, so the whole
  // packing goes raw.
  if (std::any_of(bytes.begin() + 1, bytes.end(), [](uint8_t b) { return b >= 0x80; })) return {};
  return bytes;
}

// True for F0, any number of bytes below 0x80, then F7. {0xF0, 0xF7} and {0xF0, 0x7E, 0xF7}
// qualify; {0xF0, 0x7E} and {0xF0, 0x90, 0xF7} do not.
bool WholeSysex(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 2 && bytes.front() == 0xF0 && bytes.back() == 0xF7 &&
         std::all_of(bytes.begin() + 1, bytes.end() - 1, [](uint8_t b) { return b < 0x80; });
}

}  // namespace

TestMidiServices::TestMidiServices() {
  auto source = std::make_unique<ScriptedDeviceSource>();
  // The raw pointer is taken before ownership moves into the vector and then into services_. It
  // stays valid for as long as services_ lives.
  source_ = source.get();
  std::vector<std::unique_ptr<DeviceSource>> sources;
  sources.push_back(std::move(source));
  services_ = std::make_unique<BackendMidiServices>(std::move(sources), ScriptedDeviceSource::Clock());
  // Sets the mapper's capabilities here, not in the source. Both OutputCaps(MIDI_MAPPER) and every
  // successful midiOutGetDevCaps(MIDI_MAPPER) use this one object, so edits to it show at the next
  // read.
  mapperCaps_.wMid = 1;
  mapperCaps_.wPid = 1;
  mapperCaps_.szPname = "MIDI Mapper";
  mapperCaps_.wTechnology = MOD_MAPPER;
  mapperCaps_.wChannelMask = 0xFFFF;
}

// Defined here rather than in the header because the unique_ptr of BackendMidiServices, declared
// there only by name, needs the complete type when it is destroyed.
TestMidiServices::~TestMidiServices() = default;

// ---- Devices ----------------------------------------------------------------

uint32_t TestMidiServices::AddInputDevice(const std::string& name, uint16_t mid, uint16_t pid,
                                          uint32_t driverVersion) {
  MIDIINCAPS caps;
  caps.wMid = mid;
  caps.wPid = pid;
  caps.vDriverVersion = driverVersion;
  caps.szPname = name;
  // The id is whatever the source assigns, narrowed to the 32-bit id the services use.
  return static_cast<uint32_t>(source_->AddInput(caps));
}

uint32_t TestMidiServices::AddOutputDevice(const std::string& name, uint16_t technology,
                                           uint32_t support) {
  MIDIOUTCAPS caps;
  caps.wMid = 1;
  // Product ids count up from the number of outputs at the time of adding: the first output gets
  // 1, the second 2.
  caps.wPid = static_cast<uint16_t>(source_->OutputCount() + 1);
  caps.vDriverVersion = 0x0100;
  caps.szPname = name;
  caps.wTechnology = technology;
  caps.wChannelMask = 0xFFFF;
  caps.dwSupport = support;
  return static_cast<uint32_t>(source_->AddOutput(caps));
}

void TestMidiServices::RemoveAllDevices() { source_->RemoveAll(); }

bool TestMidiServices::RemoveInputDevice(const std::string& name) {
  return source_->RemoveInput(name);
}

bool TestMidiServices::RemoveOutputDevice(const std::string& name) {
  return source_->RemoveOutput(name);
}

void TestMidiServices::NotifyDevicesChanged() { source_->NotifyChanged(); }

MIDIINCAPS& TestMidiServices::InputCaps(uint32_t id) { return source_->InputCaps(id); }

MIDIOUTCAPS& TestMidiServices::OutputCaps(uint32_t id) {
  // MIDI_MAPPER never reaches the source. It returns the same mapperCaps_ that midiOutGetDevCaps
  // copies out.
  return id == MIDI_MAPPER ? mapperCaps_ : source_->OutputCaps(id);
}

void TestMidiServices::FailInputCaps(uint32_t id, MMRESULT code) {
  const Lock lock(mutex_);
  // A code of MMSYSERR_NOERROR removes the id's failure. Any other code replaces the previous one,
  // so only the latest code per id applies.
  if (code == MMSYSERR_NOERROR) {
    inCapsFailures_.erase(id);
  } else {
    inCapsFailures_[id] = code;
  }
}

void TestMidiServices::FailOutputCaps(uint32_t id, MMRESULT code) {
  const Lock lock(mutex_);
  if (code == MMSYSERR_NOERROR) {
    outCapsFailures_.erase(id);
  } else {
    outCapsFailures_[id] = code;
  }
}

// ---- Results ----------------------------------------------------------------

void TestMidiServices::FailNext(const std::string& op, MMRESULT code, int times, int after) {
  // A times of 0 removes the operation's script. Otherwise the script replaces any earlier one for
  // that op, so each op has at most one. Injected never brings a negative times down to zero,
  // which is why -1 fails every call.
  const Lock lock(mutex_);
  if (times == 0) {
    failures_.erase(op);
  } else {
    failures_[op] = {code, times, after};
  }
}

void TestMidiServices::BeforeNext(const std::string& op, std::function<void()> action, int after) {
  const Lock lock(mutex_);
  // Replaces any pending action for the same op. Only one action per operation can wait at a time.
  actions_[op] = {std::move(action), after};
}

void TestMidiServices::ClearFailures() {
  const Lock lock(mutex_);
  // Clears only the FailNext scripts. BeforeNext actions and capability failures stay in place.
  failures_.clear();
}

void TestMidiServices::SetErrorText(MMRESULT code, const std::string& text) {
  const Lock lock(mutex_);
  errorTexts_[code] = text;
}

void TestMidiServices::ForgetErrorText(MMRESULT code) {
  const Lock lock(mutex_);
  // Stored as an empty entry rather than erased, so that ScriptedErrorText answers
  // MMSYSERR_INVALPARAM instead of letting the services supply their text.
  errorTexts_[code] = std::nullopt;
}

// ---- Record -----------------------------------------------------------------

void TestMidiServices::Record(const std::string& op, std::vector<uint64_t> args) {
  std::function<void()> action;
  {
    const Lock lock(mutex_);
    // Every call is recorded, including ones that a scripted failure then answers.
    calls_.push_back({op, std::move(args)});
    auto due = actions_.find(op);
    if (due == actions_.end()) return;
    // Each call before the due one uses up one count. With after = 2, the action runs at the start
    // of the third call.
    if (due->second.after > 0) {
      --due->second.after;
      return;
    }
    // The action is moved out and erased while the lock is held, then run after the lock is
    // released. This lets it call back into these services, which take mutex_ again, and a call of
    // the same op from inside it does not run it a second time.
    action = std::move(due->second.run);
    actions_.erase(due);
  }
  action();  // it may script devices, or call the services
}

std::optional<MMRESULT> TestMidiServices::Injected(const std::string& op,
                                                   std::vector<uint64_t> args) {
  // Recording comes first, so a failing call still shows in Calls() and still triggers its
  // BeforeNext action. Record releases the lock before this function takes it again.
  Record(op, std::move(args));
  const Lock lock(mutex_);
  auto found = failures_.find(op);
  if (found == failures_.end()) return std::nullopt;
  Failure& failure = found->second;
  // Example with times 2 and after 1: the first call passes and after drops to 0, the second and
  // third fail, and the script is erased after the third, so the fourth passes.
  if (failure.after > 0) {
    --failure.after;
    return std::nullopt;
  }
  const MMRESULT code = failure.code;
  // A negative times is never decremented, so the script stays until FailNext(op, …, 0) or
  // ClearFailures removes it.
  if (failure.times > 0 && --failure.times == 0) failures_.erase(found);
  return code;
}

std::vector<TestMidiServices::Call> TestMidiServices::Calls() const {
  const Lock lock(mutex_);
  // Returns a copy, so a reader on another thread is unaffected by calls recorded after it
  // returns.
  return calls_;
}

std::vector<std::string> TestMidiServices::CallNames() const {
  const Lock lock(mutex_);
  std::vector<std::string> names;
  for (const Call& call : calls_) names.push_back(call.op);
  return names;
}

int TestMidiServices::CallCount(const std::string& op) const {
  const Lock lock(mutex_);
  // Counts every recorded call of op, including those answered by a scripted failure.
  return static_cast<int>(
      std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.op == op; }));
}

void TestMidiServices::ClearCalls() {
  const Lock lock(mutex_);
  calls_.clear();
}

std::vector<uint32_t> TestMidiServices::ShortMessages() const {
  const Lock lock(mutex_);
  // Holds only sends the services accepted with MMSYSERR_NOERROR; calls answered by a scripted
  // failure never appear here.
  return shortMessages_;
}

std::vector<std::vector<uint8_t>> TestMidiServices::LongMessages() const {
  const Lock lock(mutex_);
  return longMessages_;
}

void TestMidiServices::ClearSent() {
  const Lock lock(mutex_);
  shortMessages_.clear();
  longMessages_.clear();
}

// ---- Input ------------------------------------------------------------------

bool TestMidiServices::DeliverShort(uint32_t packed, uint32_t timestamp, HMIDI handle) {
  // Messages a device can send go in as bytes and are parsed by the services' input. Anything
  // else, 0xF7 for example, reaches the callback as a raw MIM_DATA with packed as the first
  // parameter and timestamp as the second.
  const std::vector<uint8_t> bytes = DeviceBytes(packed);
  if (bytes.empty()) return source_->Notify(handle, MIM_DATA, packed, timestamp);
  return source_->Receive(handle, bytes, timestamp);
}

bool TestMidiServices::DeliverShortAt(uint32_t packed, uint64_t steadyUs, HMIDI handle) {
  const std::vector<uint8_t> bytes = DeviceBytes(packed);
  // The raw path has no millisecond stamp to give, so it passes 0. steadyUs is used only when the
  // message goes in as bytes.
  if (bytes.empty()) return source_->Notify(handle, MIM_DATA, packed, 0);
  return source_->ReceiveAt(
      handle, bytes, std::chrono::steady_clock::time_point(std::chrono::microseconds(steadyUs)));
}

bool TestMidiServices::DeliverSysex(const std::vector<uint8_t>& bytes, uint32_t timestamp,
                                    HMIDI handle) {
  // A whole sysex goes through the services' parser. A piece or broken message fills the added
  // headers as it stands, as MIM_LONGDATA.
  if (WholeSysex(bytes)) return source_->Receive(handle, bytes, timestamp);
  return source_->ReturnHeaders(handle, MIM_LONGDATA, bytes, timestamp, true);
}

bool TestMidiServices::DeliverLongError(const std::vector<uint8_t>& bytes, uint32_t timestamp,
                                        HMIDI handle) {
  // Takes the same header-filling path as a sysex piece but returns the headers with
  // MIM_LONGERROR, and never goes through the parser.
  return source_->ReturnHeaders(handle, MIM_LONGERROR, bytes, timestamp, false);
}

bool TestMidiServices::DeliverRaw(uint32_t msg, uintptr_t param1, uintptr_t param2, HMIDI handle) {
  // Passes the message and both parameters to the callback unchanged, with no check of their
  // meaning.
  return source_->Notify(handle, msg, param1, param2);
}

MIDIHDR* TestMidiServices::TakeInputHeader(HMIDI handle) { return source_->TakeHeader(handle); }

size_t TestMidiServices::QueuedInputHeaders(HMIDI handle) const {
  return source_->WaitingHeaders(handle);
}

bool TestMidiServices::InputOpen() const { return source_->InputOpen(); }

bool TestMidiServices::InputStarted() const { return source_->InputStarted(); }

// ---- Output -----------------------------------------------------------------

void TestMidiServices::Loop(uint32_t outputDeviceId, uint32_t inputDeviceId) {
  source_->Loop(outputDeviceId, inputDeviceId);
}

void TestMidiServices::SetAutoCompleteLongMessages(bool atOnce) { source_->SetAutoComplete(atOnce); }

size_t TestMidiServices::PendingLongMessages() const { return source_->PendingLongMessages(); }

void TestMidiServices::CompleteLongMessages(size_t n) { source_->CompleteLongMessages(n); }

bool TestMidiServices::OutputOpen() const { return source_->OutputOpen(); }

void TestMidiServices::SetDeviceVolume(uint32_t id, uint32_t volume) {
  const Lock lock(mutex_);
  volumes_[id] = volume;
}

uint32_t TestMidiServices::DeviceVolume(uint32_t id) const {
  const Lock lock(mutex_);
  auto found = volumes_.find(id);
  // An id never set reads 0xFFFFFFFF.
  return found == volumes_.end() ? 0xFFFFFFFF : found->second;
}

void TestMidiServices::SetDriverMessageResult(MMRESULT result) {
  const Lock lock(mutex_);
  driverMessageResult_ = result;
}

// ---- MidiServices: devices ------------------------------------------------------
// The services list the devices and check the ids; the capabilities they give
// (alike for every device of a back end, and the program's own mapper name)
// make way for the scripted ones, which the port tests choose device by device.

std::optional<MMRESULT> TestMidiServices::CapsFailure(const std::map<uint32_t, MMRESULT>& failures,
                                                      uint32_t deviceId) const {
  // Takes mutex_ itself, because callers pass one of the guarded failure maps without holding the
  // lock.
  const Lock lock(mutex_);
  const auto found = failures.find(deviceId);
  if (found == failures.end()) return std::nullopt;
  return found->second;
}

uint32_t TestMidiServices::midiInGetNumDevs() {
  // Only recorded: FailNext and BeforeNext have no effect on this count.
  Record("midiInGetNumDevs", {});
  return services_->midiInGetNumDevs();
}

MMRESULT TestMidiServices::midiInGetDevCaps(uint32_t deviceId, MIDIINCAPS* caps) {
  // The order of checks is: a FailNext script, then a capability failure for that id, then the
  // services. Only when the services succeed are their capabilities replaced.
  if (auto failure = Injected("midiInGetDevCaps", {deviceId})) return *failure;
  if (auto failure = CapsFailure(inCapsFailures_, deviceId)) return *failure;
  const MMRESULT result = services_->midiInGetDevCaps(deviceId, caps);
  if (result != MMSYSERR_NOERROR) return result;
  // The scripted capabilities are looked up by the name the services reported. If the source has
  // none for that name, the services' capabilities are returned unchanged.
  if (auto scripted = source_->InputCapsOf(caps->szPname)) *caps = std::move(*scripted);
  return result;
}

uint32_t TestMidiServices::midiOutGetNumDevs() {
  Record("midiOutGetNumDevs", {});
  return services_->midiOutGetNumDevs();
}

MMRESULT TestMidiServices::midiOutGetDevCaps(uint32_t deviceId, MIDIOUTCAPS* caps) {
  if (auto failure = Injected("midiOutGetDevCaps", {deviceId})) return *failure;
  if (auto failure = CapsFailure(outCapsFailures_, deviceId)) return *failure;
  const MMRESULT result = services_->midiOutGetDevCaps(deviceId, caps);
  if (result != MMSYSERR_NOERROR) return result;
  // On success the mapper always gets mapperCaps_, so the name and fields the services gave for it
  // never reach the caller.
  if (deviceId == MIDI_MAPPER) {
    *caps = mapperCaps_;
  } else if (auto scripted = source_->OutputCapsOf(caps->szPname)) {
    *caps = std::move(*scripted);
  }
  return result;
}

void TestMidiServices::SetDevicesChangedListener(std::function<void()> listener) {
  services_->SetDevicesChangedListener(std::move(listener));
}

MMRESULT TestMidiServices::midiInCheckDevice(HMIDI handle) {
  if (auto failure = Injected("midiInCheckDevice", {handle})) return *failure;
  return services_->midiInCheckDevice(handle);
}

MMRESULT TestMidiServices::midiOutCheckDevice(HMIDI handle) {
  if (auto failure = Injected("midiOutCheckDevice", {handle})) return *failure;
  return services_->midiOutCheckDevice(handle);
}

// ---- MidiServices: error texts ---------------------------------------------------

std::optional<MMRESULT> TestMidiServices::ScriptedErrorText(MMRESULT code, std::string* text) const {
  const Lock lock(mutex_);
  const auto found = errorTexts_.find(code);
  if (found == errorTexts_.end()) return std::nullopt;
  // A forgotten text, or a null text pointer for a known code, gives MMSYSERR_INVALPARAM. A code
  // never set or forgotten returns nothing, so the services answer.
  if (!found->second || text == nullptr) return MMSYSERR_INVALPARAM;
  *text = *found->second;
  return MMSYSERR_NOERROR;
}

MMRESULT TestMidiServices::midiInGetErrorText(MMRESULT code, std::string* text) {
  if (auto failure = Injected("midiInGetErrorText", {code})) return *failure;
  if (auto scripted = ScriptedErrorText(code, text)) return *scripted;
  return services_->midiInGetErrorText(code, text);
}

MMRESULT TestMidiServices::midiOutGetErrorText(MMRESULT code, std::string* text) {
  if (auto failure = Injected("midiOutGetErrorText", {code})) return *failure;
  if (auto scripted = ScriptedErrorText(code, text)) return *scripted;
  return services_->midiOutGetErrorText(code, text);
}

// ---- MidiServices: input ------------------------------------------------------

MMRESULT TestMidiServices::midiInOpen(HMIDI* handle, uint32_t deviceId, MidiCallbackProc callback,
                                      uintptr_t instance, uint32_t flags) {
  // The call records the device id, instance and flags; the handle pointer and callback are not
  // recorded.
  if (auto failure = Injected("midiInOpen", {deviceId, instance, flags})) return *failure;
  return services_->midiInOpen(handle, deviceId, callback, instance, flags);
}

MMRESULT TestMidiServices::midiInClose(HMIDI handle) {
  if (auto failure = Injected("midiInClose", {handle})) return *failure;
  return services_->midiInClose(handle);
}

MMRESULT TestMidiServices::midiInPrepareHeader(HMIDI handle, MIDIHDR* hdr, uint32_t hdrSize) {
  if (auto failure = Injected("midiInPrepareHeader", {handle, Num(hdr), hdrSize})) return *failure;
  return services_->midiInPrepareHeader(handle, hdr, hdrSize);
}

MMRESULT TestMidiServices::midiInUnprepareHeader(HMIDI handle, MIDIHDR* hdr, uint32_t hdrSize) {
  if (auto failure = Injected("midiInUnprepareHeader", {handle, Num(hdr), hdrSize})) {
    return *failure;
  }
  return services_->midiInUnprepareHeader(handle, hdr, hdrSize);
}

MMRESULT TestMidiServices::midiInAddBuffer(HMIDI handle, MIDIHDR* hdr, uint32_t hdrSize) {
  if (auto failure = Injected("midiInAddBuffer", {handle, Num(hdr), hdrSize})) return *failure;
  return services_->midiInAddBuffer(handle, hdr, hdrSize);
}

MMRESULT TestMidiServices::midiInStart(HMIDI handle) {
  if (auto failure = Injected("midiInStart", {handle})) return *failure;
  return services_->midiInStart(handle);
}

MMRESULT TestMidiServices::midiInStop(HMIDI handle) {
  if (auto failure = Injected("midiInStop", {handle})) return *failure;
  return services_->midiInStop(handle);
}

MMRESULT TestMidiServices::midiInReset(HMIDI handle) {
  if (auto failure = Injected("midiInReset", {handle})) return *failure;
  return services_->midiInReset(handle);
}

// ---- MidiServices: output -----------------------------------------------------

MMRESULT TestMidiServices::midiOutOpen(HMIDI* handle, uint32_t deviceId,
                                       MidiCallbackProc callback, uintptr_t instance,
                                       uint32_t flags) {
  if (auto failure = Injected("midiOutOpen", {deviceId, instance, flags})) return *failure;
  return services_->midiOutOpen(handle, deviceId, callback, instance, flags);
}

MMRESULT TestMidiServices::midiOutClose(HMIDI handle) {
  if (auto failure = Injected("midiOutClose", {handle})) return *failure;
  return services_->midiOutClose(handle);
}

MMRESULT TestMidiServices::midiOutShortMsg(HMIDI handle, uint32_t packedMsg) {
  if (auto failure = Injected("midiOutShortMsg", {handle, packedMsg})) return *failure;
  const MMRESULT result = services_->midiOutShortMsg(handle, packedMsg);
  // Sends are recorded only after the services accept them, so a refused short message leaves
  // ShortMessages() unchanged.
  if (result == MMSYSERR_NOERROR) {
    const Lock lock(mutex_);
    shortMessages_.push_back(packedMsg);
  }
  return result;
}

MMRESULT TestMidiServices::midiOutPrepareHeader(HMIDI handle, MIDIHDR* hdr, uint32_t hdrSize) {
  if (auto failure = Injected("midiOutPrepareHeader", {handle, Num(hdr), hdrSize})) {
    return *failure;
  }
  return services_->midiOutPrepareHeader(handle, hdr, hdrSize);
}

MMRESULT TestMidiServices::midiOutUnprepareHeader(HMIDI handle, MIDIHDR* hdr, uint32_t hdrSize) {
  if (auto failure = Injected("midiOutUnprepareHeader", {handle, Num(hdr), hdrSize})) {
    return *failure;
  }
  return services_->midiOutUnprepareHeader(handle, hdr, hdrSize);
}

MMRESULT TestMidiServices::midiOutLongMsg(HMIDI handle, MIDIHDR* hdr, uint32_t hdrSize) {
  if (auto failure = Injected("midiOutLongMsg", {handle, Num(hdr), hdrSize})) return *failure;
  // Copied first: the header may come back, and go, before the call returns.
  std::vector<uint8_t> bytes;
  // Copies the full dwBufferLength, not the recorded length. A null header or null data records an
  // empty message if the services accept the call.
  if (hdr != nullptr && hdr->lpData != nullptr) {
    bytes.assign(hdr->lpData, hdr->lpData + hdr->dwBufferLength);
  }
  const MMRESULT result = services_->midiOutLongMsg(handle, hdr, hdrSize);
  if (result == MMSYSERR_NOERROR) {
    const Lock lock(mutex_);
    longMessages_.push_back(std::move(bytes));
  }
  return result;
}

MMRESULT TestMidiServices::midiOutReset(HMIDI handle) {
  if (auto failure = Injected("midiOutReset", {handle})) return *failure;
  return services_->midiOutReset(handle);
}

MMRESULT TestMidiServices::midiOutGetSendTime(HMIDI handle, uint64_t* steadyUs) {
  // Not recorded and not scriptable: FailNext and BeforeNext never apply to send times.
  return services_->midiOutGetSendTime(handle, steadyUs);
}

// ---- MidiServices: what the devices do not offer --------------------------------
// The program's back ends offer no volume, patch caching or driver messages
// (kMidiNotSupported); the port tests script them. The services check the ids,
// handles and arguments; where they answer that the function is not offered,
// the scripted device answers instead.

MMRESULT TestMidiServices::midiOutGetVolume(uint32_t deviceId, uint32_t* volume) {
  if (auto failure = Injected("midiOutGetVolume", {deviceId})) return *failure;
  const MMRESULT result = services_->midiOutGetVolume(deviceId, volume);
  // Only kMidiNotSupported falls through to the scripted volume. Any other result from the
  // services' own checks, such as a bad id, is returned as it is.
  if (result != kMidiNotSupported) return result;
  *volume = DeviceVolume(deviceId);
  return MMSYSERR_NOERROR;
}

MMRESULT TestMidiServices::midiOutSetVolume(uint32_t deviceId, uint32_t volume) {
  if (auto failure = Injected("midiOutSetVolume", {deviceId, volume})) return *failure;
  const MMRESULT result = services_->midiOutSetVolume(deviceId, volume);
  if (result != kMidiNotSupported) return result;
  // Stores the volume only after the services have checked the id and arguments and reported the
  // function as not offered.
  SetDeviceVolume(deviceId, volume);
  return MMSYSERR_NOERROR;
}

MMRESULT TestMidiServices::midiOutMessage(uint32_t deviceId, uint32_t msg, uint32_t dw1,
                                          uint32_t dw2) {
  if (auto failure = Injected("midiOutMessage", {deviceId, msg, dw1, dw2})) return *failure;
  const MMRESULT result = services_->midiOutMessage(deviceId, msg, dw1, dw2);
  if (result != kMidiNotSupported) return result;
  const Lock lock(mutex_);
  // The same scripted result answers every msg, dw1 and dw2 that the services pass on as not
  // offered.
  return driverMessageResult_;
}

MMRESULT TestMidiServices::midiOutCachePatches(HMIDI handle, uint32_t bank, uint16_t* patches128,
                                               uint32_t flags) {
  if (auto failure = Injected("midiOutCachePatches", {handle, bank, Num(patches128), flags})) {
    return *failure;
  }
  const MMRESULT result = services_->midiOutCachePatches(handle, bank, patches128, flags);
  // Reports success where the services say caching is not offered, and leaves the patch array
  // untouched.
  return result == kMidiNotSupported ? MMSYSERR_NOERROR : result;
}

MMRESULT TestMidiServices::midiOutCacheDrumPatches(HMIDI handle, uint32_t patch,
                                                   uint16_t* keys128, uint32_t flags) {
  if (auto failure = Injected("midiOutCacheDrumPatches", {handle, patch, Num(keys128), flags})) {
    return *failure;
  }
  const MMRESULT result = services_->midiOutCacheDrumPatches(handle, patch, keys128, flags);
  // Works like midiOutCachePatches: kMidiNotSupported becomes success, and the keys array is left
  // untouched.
  return result == kMidiNotSupported ? MMSYSERR_NOERROR : result;
}
