/*
 * Acts on an InputDelivery's own members (header queue, callback, stamp, handle, running flag) as
 * a platform driver might. Notify and ReturnHeaders work inside WhileRunning, so their result
 * stays false unless it runs the body; TakeHeader and the readers work without it.
 */
#include "RawInputDriver.h"

#include <algorithm>
#include <cstring>

#include "backends/common/HeaderFlags.h"
#include "backends/common/InputDelivery.h"

bool RawInputDriver::Notify(InputDelivery& input, uint32_t msg, uintptr_t param1,
                            uintptr_t param2) noexcept {
  bool delivered = false;
  input.WhileRunning([&] {
    input.Notify(msg, param1, param2);
    // Read after the call, so the answer is also false when the input was opened without a
    // callback.
    delivered = input.callback_ != nullptr;
  });
  return delivered;
}

bool RawInputDriver::ReturnHeaders(InputDelivery& input, uint32_t msg,
                                   const std::vector<uint8_t>& bytes, uint32_t stampMs,
                                   bool everyByte) noexcept {
  bool delivered = false;
  input.WhileRunning([&] {
    input.now_ = stampMs;
    size_t placed = 0;
    // At least one header always goes back, so empty bytes return one header with dwBytesRecorded
    // 0. With everyByte, 10 bytes into 4-byte headers return 4, 4 and 2.
    do {
      MIDIHDR* hdr = input.queue_.Pop();
      if (hdr == nullptr) break;  // no header left: the rest is lost
      const size_t count = std::min<size_t>(bytes.size() - placed, hdr->dwBufferLength);
      if (count > 0) std::memcpy(hdr->lpData, bytes.data() + placed, count);
      hdr->dwBytesRecorded = static_cast<uint32_t>(count);
      placed += count;
      input.GiveBack(hdr, msg);
    } while (everyByte && placed < bytes.size());
    delivered = input.callback_ != nullptr;
  });
  return delivered;
}

MIDIHDR* RawInputDriver::TakeHeader(InputDelivery& input) noexcept {
  MIDIHDR* hdr = input.queue_.Pop();
  if (hdr != nullptr) MarkHeaderDone(*hdr);
  return hdr;
}

size_t RawInputDriver::WaitingHeaders(const InputDelivery& input) {
  // The header being filled counts even though it is off the queue.
  return input.queue_.Size() + (input.filling_ != nullptr ? 1 : 0);
}

HMIDI RawInputDriver::Handle(const InputDelivery& input) { return input.handle_; }

bool RawInputDriver::Running(const InputDelivery& input) { return input.running_.load(); }

std::chrono::steady_clock::time_point RawInputDriver::StartTime(const InputDelivery& input) {
  return input.startTime_;
}
