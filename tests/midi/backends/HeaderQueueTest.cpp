// The queue of input headers on its own: order, capacity and count, also
// once its slots have wrapped round.

#include <gtest/gtest.h>

#include <vector>

#include "backends/common/HeaderQueue.h"

namespace {

TEST(HeaderQueue, CountsWhatWaitsAndGivesItBackInOrderAcrossTheWrap) {
  HeaderQueue queue;
  std::vector<MIDIHDR> headers(HeaderQueue::kCapacity + 1);
  EXPECT_EQ(queue.Size(), 0u);
  size_t pushed = 0;
  size_t popped = 0;
  // Three rounds of filling to the brim and emptying all but one move the
  // slots round more than once.
  for (int round = 0; round < 3; ++round) {
    while (queue.Push(&headers[pushed % headers.size()])) ++pushed;
    EXPECT_EQ(queue.Size(), HeaderQueue::kCapacity) << "round " << round;
    while (queue.Size() > 1) {
      EXPECT_EQ(queue.Pop(), &headers[popped % headers.size()]);
      ++popped;
    }
  }
  EXPECT_EQ(queue.Pop(), &headers[popped % headers.size()]);
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_EQ(queue.Pop(), nullptr);
}

}  // namespace
