#pragma once
// Tells a period of a device's port that our input has already read from a
// new one. After a cycle of ours ran late, a jackd2 server in its default,
// asynchronous mode may run our client in the next cycle before the device's
// client has written that cycle: the device's port still holds what we read
// in the late cycle, byte for byte, and we go on reading each period one
// cycle behind until the server puts the order right again, when one period
// is never read. Taken as it stands, a whole period would arrive twice.
//
// A period counts as read again when the cycle before ran late and the port
// holds the same events, at the same frames, as in that cycle. A device that
// really sent the same events at the same frames two periods running, just
// then, loses the second period; the input tells that loss.
//
// Threads: JACK's process thread only; never blocks or allocates.

#include <jack/midiport.h>

#include <cstdint>

class JackRepeatedPeriod {
 public:
  // Reads the period's events in `buffer` (the port's, this cycle) and
  // remembers them for the next cycle; true when they are the ones read in
  // the cycle before, which ran late.
  bool ReadAgain(void* buffer, bool cycleBeforeRanLate) noexcept {
    const uint32_t count = jack_midi_get_event_count(buffer);
    uint64_t signature = kOffset;
    for (uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0) continue;
      signature = Mix(signature, event.time);
      signature = Mix(signature, static_cast<uint32_t>(event.size));
      for (size_t b = 0; b < event.size; ++b) signature = Mix(signature, event.buffer[b]);
    }
    const bool again = cycleBeforeRanLate && count > 0 && count == count_ && signature == signature_;
    count_ = count;
    signature_ = signature;
    return again;
  }

 private:
  // FNV-1a, 64 bits, one value at a time.
  static constexpr uint64_t kOffset = 14695981039346656037ull;
  static constexpr uint64_t kPrime = 1099511628211ull;
  static uint64_t Mix(uint64_t hash, uint32_t value) noexcept { return (hash ^ value) * kPrime; }

  uint32_t count_ = 0;
  uint64_t signature_ = kOffset;
};
