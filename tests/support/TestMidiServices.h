#pragma once
// A scriptable MIDI back end for tests: the program's own services
// (BackendMidiServices) over devices the test scripts (ScriptedDeviceSource).
//
//   auto owned = std::make_unique<TestMidiServices>();
//   TestMidiServices& midi = *owned;
//   ScopedMidiServices installed(std::move(owned));   // the process-wide back end
//   midi.AddOutputDevice("Synth A");                  // output id 0
//   midi.AddInputDevice("Keyboard");                  // input id 0
//
//   // Devices: ids in the order added, as the services list them at their
//   // next midi*GetNumDevs; the mapper (MIDI_MAPPER) always exists, is named
//   // "MIDI Mapper" and sends through output 0. Capabilities can be edited in
//   // place (OutputCaps(0).dwSupport = MIDICAPS_VOLUME) or made to fail with a
//   // code (FailOutputCaps(MIDI_MAPPER, MMSYSERR_NODRIVER)).
//   // Results: midi.FailNext("midiOutShortMsg", MIDIERR_NOTREADY) makes the next
//   // call of that operation return 67 and do nothing; times = -1 for every call.
//   // Record: Calls() lists every call (name and arguments, failed ones too);
//   // ShortMessages() and LongMessages() what was accepted for sending.
//
//   // Input, once a port has opened and started the device (midiInStart):
//   midi.DeliverShort(0x403C90, 1500);    // MIM_DATA on the delivery thread
//   midi.DeliverSysex({0xF0, 0x7E, 0xF7});  // fills the added headers in order
//   QCoreApplication::processEvents();  // let the port see its notices
//
//   // Output: each long message is completed (MOM_DONE) at once unless
//   // SetAutoCompleteLongMessages(false); then CompleteLongMessages() does it.
//
//   // A cable: what output device 0 accepts arrives at input device 0.
//   midi.Loop(0, 0);
//
// What every operation does, and every result code, comes from the services
// of the program (the contract suite in tests/midi/backends/ holds them to it
// with the other back ends): header rules, handles, device ids, the refusal of
// short messages that cannot be sent, MOM_DONE and the headers that reset and
// close give back. This class only records the calls, answers with the
// scripted failures before passing a call on, and scripts the devices. Some
// things the program's back ends do not offer stay here, each where it is
// done: device capabilities (technology, support bits, ids), the mapper's
// name, error texts a test sets or removes, the volume, patch caching and
// driver messages; and the raw driver of RawInputDriver.h for input no
// device sends.
//
// Threads: every operation is made from the test's thread, whose event loop
// also calls the devices-changed listener; the Deliver* calls may come from
// any thread. Driver callbacks run on the scripted source's delivery thread;
// each Deliver*, and each send that reaches a looped input, waits until the
// callbacks have returned. After midiInStop, midiInReset or midiInClose
// returns, no input callback runs for that handle.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MidiServices.h"

class BackendMidiServices;
class ScriptedDeviceSource;

class TestMidiServices final : public MidiServices {
 public:
  struct Call {
    std::string op;
    std::vector<uint64_t> args;  // handles, ids, codes and pointers as numbers
  };

  TestMidiServices();
  ~TestMidiServices() override;
  TestMidiServices(const TestMidiServices&) = delete;
  TestMidiServices& operator=(const TestMidiServices&) = delete;

  // ---- Devices ------------------------------------------------------------
  // Return the new device's id.
  uint32_t AddInputDevice(const std::string& name, uint16_t mid = 1, uint16_t pid = 1,
                          uint32_t driverVersion = 0x0100);
  uint32_t AddOutputDevice(const std::string& name, uint16_t technology = MOD_MIDIPORT,
                           uint32_t support = 0);
  void RemoveAllDevices();
  // Removes the first device of that name (false when there is none); the
  // ids of the devices after it move down. A handle open on it stays open
  // with its device gone (mid*CheckDevice: MIDIERR_NODEVICE): sends are
  // refused with MIDIERR_NODEVICE, nothing is delivered to it. A device added
  // again under the same name is another device.
  bool RemoveInputDevice(const std::string& name);
  bool RemoveOutputDevice(const std::string& name);
  // Calls the devices-changed listener from the event loop (posted), as the
  // system's back ends do after devices came or went. Adding and removing
  // devices calls nothing by itself.
  void NotifyDevicesChanged();
  // Capabilities, editable in place; OutputCaps(MIDI_MAPPER) is the mapper's.
  MIDIINCAPS& InputCaps(uint32_t id);
  MIDIOUTCAPS& OutputCaps(uint32_t id);
  // The capability read of that id (MIDI_MAPPER included) returns code; 0 undoes it.
  void FailInputCaps(uint32_t id, MMRESULT code);
  void FailOutputCaps(uint32_t id, MMRESULT code);

  // ---- Results ------------------------------------------------------------
  // After `after` more calls succeed, the next `times` calls of the operation
  // (its name, e.g. "midiInAddBuffer") return code without doing anything;
  // times -1: every call from then on.
  void FailNext(const std::string& op, MMRESULT code, int times = 1, int after = 0);
  void ClearFailures();
  // Runs `action` once, at the start of the call of the operation that comes
  // after `after` more calls of it: a change (a device that comes or goes)
  // that lands between two calls of the program's.
  void BeforeNext(const std::string& op, std::function<void()> action, int after = 0);
  // Texts of midiInGetErrorText / midiOutGetErrorText; unknown codes fail with
  // MMSYSERR_INVALPARAM. Known from the start: every code that the program's
  // back ends return, with their texts (ErrorTexts.h).
  void SetErrorText(MMRESULT code, const std::string& text);
  void ForgetErrorText(MMRESULT code);

  // ---- Record -------------------------------------------------------------
  std::vector<Call> Calls() const;
  std::vector<std::string> CallNames() const;
  int CallCount(const std::string& op) const;
  void ClearCalls();
  std::vector<uint32_t> ShortMessages() const;
  std::vector<std::vector<uint8_t>> LongMessages() const;
  void ClearSent();

  // ---- Input --------------------------------------------------------------
  // Each returns false when no started input is open (nothing is delivered);
  // handle 0 means the most recently opened input. What a device sends
  // arrives as bytes through the services' input, which parses it as every
  // back end does; what no device sends whole goes to the callback as a
  // platform driver may pass it on (RawInputDriver.h).
  // A short message, stamped `timestamp` ms after the start; one without a
  // status byte, or with a data byte of 0x80 or more, or F0 or F7, or with
  // bits above its length, arrives as it stands.
  bool DeliverShort(uint32_t packed, uint32_t timestamp = 0, HMIDI handle = 0);
  // The same, as received by its driver at `steadyUs` (DriverTime.h): the
  // message's TimeUs, microseconds of the steady clock.
  bool DeliverShortAt(uint32_t packed, uint64_t steadyUs, HMIDI handle = 0);
  // Fills the added headers in order, MIM_LONGDATA for each; bytes beyond the
  // last available header are dropped. A whole message (F0, data bytes, F7)
  // goes through the services' input; anything else (a piece, bytes without
  // F0 or F7) fills the headers as it stands, and an empty message returns
  // one header with 0 bytes.
  bool DeliverSysex(const std::vector<uint8_t>& bytes, uint32_t timestamp = 0, HMIDI handle = 0);
  // Returns the next added header with the bytes (truncated to its size) and
  // MIM_LONGERROR.
  bool DeliverLongError(const std::vector<uint8_t>& bytes, uint32_t timestamp = 0,
                        HMIDI handle = 0);
  // Runs the callback with any message and parameters.
  bool DeliverRaw(uint32_t msg, uintptr_t param1, uintptr_t param2, HMIDI handle = 0);
  // Takes the oldest added header back from the driver (marked done, no
  // callback), e.g. to alter it and hand it to DeliverRaw; none when no header
  // is queued.
  MIDIHDR* TakeInputHeader(HMIDI handle = 0);
  // Headers added and not yet returned.
  size_t QueuedInputHeaders(HMIDI handle = 0) const;
  bool InputOpen() const;
  bool InputStarted() const;

  // ---- Output -------------------------------------------------------------
  // From now on, every message that the output device accepts also arrives at
  // the open and started input of the input device, before the send returns,
  // as the bytes of a device that sent it (time stamp 0); a long message's
  // before its MOM_DONE.
  void Loop(uint32_t outputDeviceId, uint32_t inputDeviceId);
  void SetAutoCompleteLongMessages(bool atOnce);
  size_t PendingLongMessages() const;
  // Completes the oldest n (default: all) pending long messages with MOM_DONE.
  void CompleteLongMessages(size_t n = SIZE_MAX);
  bool OutputOpen() const;
  // Device volume as midiOutGetVolume reports and midiOutSetVolume sets it.
  void SetDeviceVolume(uint32_t id, uint32_t volume);
  uint32_t DeviceVolume(uint32_t id) const;
  // Result of midiOutMessage.
  void SetDriverMessageResult(MMRESULT result);

  // ---- MidiServices -------------------------------------------------------
  uint32_t midiInGetNumDevs() override;
  MMRESULT midiInGetDevCaps(uint32_t deviceId, MIDIINCAPS* caps) override;
  MMRESULT midiInGetErrorText(MMRESULT code, std::string* text) override;
  MMRESULT midiInOpen(HMIDI* handle, uint32_t deviceId, MidiCallbackProc callback,
                      uintptr_t instance, uint32_t flags) override;
  MMRESULT midiInClose(HMIDI handle) override;
  MMRESULT midiInPrepareHeader(HMIDI handle, MIDIHDR* hdr, uint32_t hdrSize) override;
  MMRESULT midiInUnprepareHeader(HMIDI handle, MIDIHDR* hdr, uint32_t hdrSize) override;
  MMRESULT midiInAddBuffer(HMIDI handle, MIDIHDR* hdr, uint32_t hdrSize) override;
  MMRESULT midiInStart(HMIDI handle) override;
  MMRESULT midiInStop(HMIDI handle) override;
  MMRESULT midiInReset(HMIDI handle) override;
  uint32_t midiOutGetNumDevs() override;
  MMRESULT midiOutGetDevCaps(uint32_t deviceId, MIDIOUTCAPS* caps) override;
  MMRESULT midiOutGetErrorText(MMRESULT code, std::string* text) override;
  MMRESULT midiOutOpen(HMIDI* handle, uint32_t deviceId, MidiCallbackProc callback,
                       uintptr_t instance, uint32_t flags) override;
  MMRESULT midiOutClose(HMIDI handle) override;
  MMRESULT midiOutShortMsg(HMIDI handle, uint32_t packedMsg) override;
  MMRESULT midiOutPrepareHeader(HMIDI handle, MIDIHDR* hdr, uint32_t hdrSize) override;
  MMRESULT midiOutUnprepareHeader(HMIDI handle, MIDIHDR* hdr, uint32_t hdrSize) override;
  MMRESULT midiOutLongMsg(HMIDI handle, MIDIHDR* hdr, uint32_t hdrSize) override;
  MMRESULT midiOutReset(HMIDI handle) override;
  MMRESULT midiOutGetVolume(uint32_t deviceId, uint32_t* volume) override;
  MMRESULT midiOutSetVolume(uint32_t deviceId, uint32_t volume) override;
  MMRESULT midiOutMessage(uint32_t deviceId, uint32_t msg, uint32_t dw1, uint32_t dw2) override;
  MMRESULT midiOutCachePatches(HMIDI handle, uint32_t bank, uint16_t* patches128,
                               uint32_t flags) override;
  MMRESULT midiOutCacheDrumPatches(HMIDI handle, uint32_t patch, uint16_t* keys128,
                                   uint32_t flags) override;
  void SetDevicesChangedListener(std::function<void()> listener) override;
  MMRESULT midiInCheckDevice(HMIDI handle) override;
  MMRESULT midiOutCheckDevice(HMIDI handle) override;
  MMRESULT midiOutGetSendTime(HMIDI handle, uint64_t* steadyUs) override;

 private:
  struct Failure {
    MMRESULT code;
    int times;
    int after;
  };
  struct Action {
    std::function<void()> run;
    int after;
  };

  // Records the call and runs the action due before it; the scripted failure
  // that answers it instead of the services, if one does.
  std::optional<MMRESULT> Injected(const std::string& op, std::vector<uint64_t> args);
  void Record(const std::string& op, std::vector<uint64_t> args);
  // The code a test made the capability read of that id return, if any.
  std::optional<MMRESULT> CapsFailure(const std::map<uint32_t, MMRESULT>& failures,
                                      uint32_t deviceId) const;
  // The answer for a text a test set or removed; none when it did neither.
  std::optional<MMRESULT> ScriptedErrorText(MMRESULT code, std::string* text) const;

  ScriptedDeviceSource* source_;  // owned by services_
  std::unique_ptr<BackendMidiServices> services_;
  MIDIOUTCAPS mapperCaps_;
  std::map<uint32_t, MMRESULT> inCapsFailures_;
  std::map<uint32_t, MMRESULT> outCapsFailures_;
  std::map<std::string, Failure> failures_;
  std::map<std::string, Action> actions_;
  std::map<MMRESULT, std::optional<std::string>> errorTexts_;  // set, or none: forgotten
  std::vector<Call> calls_;
  std::vector<uint32_t> shortMessages_;  // as passed to the accepted sends
  std::vector<std::vector<uint8_t>> longMessages_;
  std::map<uint32_t, uint32_t> volumes_;
  MMRESULT driverMessageResult_ = MMSYSERR_NOERROR;
  // Guards the scripts and records above against a test that reads them
  // from another thread.
  mutable std::mutex mutex_;
};
