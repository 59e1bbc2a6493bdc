#pragma once
// What a platform driver may do to an open input and the program's back ends
// never do, for the port tests that hold the ports against such drivers: hand
// headers back filled as it likes (a piece of a message, bytes without F0 or
// F7, none at all), call back with any message and parameters, take a header
// back without a word. It acts on the services' own InputDelivery (its header
// queue, its callback, its stop guard), so that the header rules stay there.
//
// Threads: Notify, ReturnHeaders and TakeHeader run on the back end's thread,
// as InputDelivery::Receive does (the scripted source's delivery thread); they
// do nothing, and say so, while input is stopped, and Stop waits for them as
// for Receive. The readers may run on any thread while that thread is idle.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MidiServices.h"

class InputDelivery;

class RawInputDriver {
 public:
  RawInputDriver() = delete;

  // Calls the opener's callback with the message; false while input is stopped
  // or when it was opened without a callback.
  static bool Notify(InputDelivery& input, uint32_t msg, uintptr_t param1,
                     uintptr_t param2) noexcept;
  // Fills the oldest waiting header with the bytes (as many as it holds) and
  // returns it with msg, MIM_LONGDATA or MIM_LONGERROR, stamped `stampMs`;
  // with `everyByte`, the next ones too until the bytes are all placed. Bytes
  // beyond the last waiting header are dropped; no bytes return one header
  // with none. False while input is stopped or opened without a callback.
  static bool ReturnHeaders(InputDelivery& input, uint32_t msg, const std::vector<uint8_t>& bytes,
                            uint32_t stampMs, bool everyByte) noexcept;
  // The oldest waiting header, taken back marked done, without callback; null
  // when none waits.
  static MIDIHDR* TakeHeader(InputDelivery& input) noexcept;

  // Headers added and not yet given back, the one being filled included.
  static size_t WaitingHeaders(const InputDelivery& input);
  static HMIDI Handle(const InputDelivery& input);
  static bool Running(const InputDelivery& input);
  // Where the time stamps count from (the first Start of the running input).
  static std::chrono::steady_clock::time_point StartTime(const InputDelivery& input);
};
