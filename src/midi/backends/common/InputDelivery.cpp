/*
 * Delivers MIDI input: Receive runs Feed through WhileRunning, and Feed passes each byte to
 * parser_. The parser calls back OnShortMessage, OnSysexByte and OnSysexEnd, which end in Notify.
 * Headers move from queue_ into filling_ as system-exclusive bytes arrive, then back to the opener
 * through GiveBack.
 */
#include "InputDelivery.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "DriverTime.h"
#include "HeaderFlags.h"

InputDelivery::InputDelivery(HMIDI handle, MidiCallbackProc callback, uintptr_t instance,
                             MidiClock clock)
    : handle_(handle), callback_(callback), instance_(instance), clock_(std::move(clock)) {}

// The header is marked queued before it is pushed, since the driver thread may take it as soon as
// it is in the queue. When the queue is full the mark is undone and MMSYSERR_NOMEM is returned.
MMRESULT InputDelivery::AddBuffer(MIDIHDR* hdr) {
  hdr->dwBytesRecorded = 0;
  ChangeHeaderFlags(*hdr, MHDR_INQUEUE, MHDR_DONE);
  if (queue_.Push(hdr)) return MMSYSERR_NOERROR;
  ChangeHeaderFlags(*hdr, 0, MHDR_INQUEUE);
  return MMSYSERR_NOMEM;
}

void InputDelivery::Start() {
  if (started_) return;
  started_ = true;
  parser_.Reset();
  dropping_ = false;
  // A header left partly filled at the last stop starts over empty.
  if (filling_ != nullptr) filling_->dwBytesRecorded = 0;
  // startTime_ is written before running_ is raised, so any Receive that sees running_ also sees
  // this start time.
  startTime_ = clock_();
  running_.store(true);
}

void InputDelivery::Stop() {
  started_ = false;
  running_.store(false);
  // Sequentially consistent, as WhileRunning's side.
  while (receiving_.load() != 0) std::this_thread::yield();
}

void InputDelivery::TakeBackBuffers() {
  // Stopping first ensures the driver thread no longer pops headers or writes filling_ while they
  // are taken back.
  Stop();
  if (filling_ != nullptr) {
    filling_->dwBytesRecorded = 0;
    MarkHeaderDone(*filling_);
    filling_ = nullptr;
  }
  while (MIDIHDR* hdr = queue_.Pop()) MarkHeaderDone(*hdr);
}

void InputDelivery::Receive(const uint8_t* bytes, size_t count) noexcept {
  WhileRunning([&] { Feed(bytes, count, clock_()); });
}

void InputDelivery::Receive(const uint8_t* bytes, size_t count,
                            std::chrono::steady_clock::time_point arrived) noexcept {
  WhileRunning([&] {
    const DriverTimeScope driverTime(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(arrived.time_since_epoch()).count()));
    Feed(bytes, count, arrived);
  });
}

void InputDelivery::Feed(const uint8_t* bytes, size_t count,
                         std::chrono::steady_clock::time_point arrived) noexcept {
  // A driver's time may lie a little before the start that the clock read.
  const auto elapsed = std::max(arrived - startTime_, std::chrono::steady_clock::duration::zero());
  // Input arriving 1500.7 ms after Start is stamped 1500.
  now_ = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  for (size_t i = 0; i < count; ++i) parser_.Feed(bytes[i], *this);
}

void InputDelivery::Lost(uint32_t count) noexcept {
  WhileRunning([&] {
    // now_ keeps the time stamp of the last bytes received, so both the error and the overflow
    // notice carry it.
    if (parser_.InSysex()) OnSysexEnd(false);
    parser_.Reset();
    Notify(MIM_OVERFLOW, count, now_);
  });
}

void InputDelivery::OnShortMessage(uint32_t packed) { Notify(MIM_DATA, packed, now_); }

void InputDelivery::OnSysexByte(uint8_t byte) {
  // dropping_ lasts until OnSysexEnd, so no later byte of the same message lands at the start of a
  // header that arrives meanwhile.
  if (dropping_) return;
  if (filling_ == nullptr) {
    filling_ = queue_.Pop();
    if (filling_ == nullptr) {
      dropping_ = true;
      return;
    }
    filling_->dwBytesRecorded = 0;
  }
  filling_->lpData[filling_->dwBytesRecorded++] = byte;
  // A full header is returned as MIM_LONGDATA even in mid-message; the next byte takes a fresh
  // header.
  if (filling_->dwBytesRecorded == filling_->dwBufferLength) {
    GiveBack(filling_, MIM_LONGDATA);
    filling_ = nullptr;
  }
}

void InputDelivery::OnSysexEnd(bool complete) {
  if (filling_ != nullptr) {
    GiveBack(filling_, complete ? MIM_LONGDATA : MIM_LONGERROR);
    filling_ = nullptr;
  }
  dropping_ = false;
}

void InputDelivery::GiveBack(MIDIHDR* hdr, uint32_t msg) {
  // The header is marked done before the callback, so the opener may reuse it from within the
  // callback.
  MarkHeaderDone(*hdr);
  Notify(msg, reinterpret_cast<uintptr_t>(hdr), now_);
}

void InputDelivery::Notify(uint32_t msg, uintptr_t param1, uintptr_t param2) noexcept {
  if (callback_ == nullptr) return;
  try {
    callback_(handle_, msg, instance_, param1, param2);
  } catch (...) {
    // A callback must not throw; whatever it did, the driver thread goes on.
  }
}
