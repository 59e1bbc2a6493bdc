/*
 * Calls the MIDI driver callback directly, each call on a thread of its own, against a control
 * record whose window records the notices it is posted. The tests check what lands in the ring
 * buffer and which notices follow. The fixture builds the window first, then allocates the record
 * and points it at the window. A test attaches a ring with WithBuffer, reads the ring through
 * Queued and the notices through TakeNotices. In the expectations, MIM_DATA marks a stored message
 * and WM_USER a lost one. A last suite floods the callback from a real thread while the event loop
 * drains, with and without a hold.
 */
#include "MidiCallback.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CircBuf.h"
#include "MidiType.h"
#include "MidiWindow.h"

namespace {

// One posted message, compared field by field so a whole sequence of notices can be checked with
// one EXPECT_EQ.
struct Notice {
  uint32_t msg;
  uintptr_t wParam;
  uintptr_t lParam;
  bool operator==(const Notice&) const = default;
};

// A control record with a ring buffer and a window that records its notices.
class CallbackTest : public ::testing::Test {
 protected:
  // The window is a member, built before the body runs, so its address is ready to go into the
  // record. Its handler appends each delivered notice and returns zero. The record has only what
  // Allocate gives it until WithBuffer adds a ring.
  CallbackTest()
      : window_(
            [this](uint32_t msg, uintptr_t w, uintptr_t l) {
              notices_.push_back({msg, w, l});
              return intptr_t{0};
            },
            nullptr, {MIM_DATA, WM_USER}) {
    info_ = TMidiCtlInfo::Allocate();
    info_->hWindow = &window_;
  }
  // Frees the ring before the record that holds its pointer.
  ~CallbackTest() override {
    FreeCircularBuffer(info_->PBuffer);
    TMidiCtlInfo::Free(info_);
  }

  // Capacity counts items; the cases use 1, 2, 4, 8 and 64 so that the ring fills at chosen
  // points.
  void WithBuffer(uint16_t capacity) { info_->PBuffer = CreateCircularBuffer(capacity); }

  // Runs the callback on a thread of its own, as a driver does.
  void Call(uint32_t msg, uintptr_t param1, uintptr_t param2 = 0) {
    // The record's address goes in the instance argument, which is how the callback finds its ring
    // and window. Joining before returning finishes each call before the next starts, so items and
    // notices follow call order.
    std::thread driver(MidiDriverCallback, HMIDI{1}, msg, reinterpret_cast<uintptr_t>(info_),
                       param1, param2);
    driver.join();
  }

  // Posted notices reach the handler only when the window delivers them, so they are delivered
  // here first. The exchange hands back the list and leaves notices_ empty for the next check.
  std::vector<Notice> TakeNotices() {
    window_.DeliverPending();
    return std::exchange(notices_, {});
  }

  // Peeks and removes until the ring is empty, so it consumes what it returns and a second call
  // gets nothing. Without a ring it returns an empty list.
  std::vector<TMidiBufferItem> Queued() {
    std::vector<TMidiBufferItem> items;
    TMidiBufferItem item;
    while (info_->PBuffer && PeekBufferItem(info_->PBuffer, item)) {
      items.push_back(item);
      (void)RemoveBufferItem(info_->PBuffer);
    }
    return items;
  }

  TMidiWindow window_;
  TMidiCtlInfo* info_ = nullptr;
  std::vector<Notice> notices_;
};

// The notice a stored message brings and the one a loss brings, both with zero parameters.
const Notice kStored{MIM_DATA, 0, 0};
const Notice kLost{WM_USER, 0, 0};

}  // namespace

// One row of the table: the three flags set on the record, the message and first parameter given
// to the callback, and whether one item should come out of the ring.
struct FilterCase {
  const char* name;
  bool filterMTC, filterAS, sysexOnly;
  uint32_t msg;
  uintptr_t param1;
  bool queued;
};

// Names the case in test listings.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class CallbackFilter : public CallbackTest, public ::testing::WithParamInterface<FilterCase> {};

// Each case passes 1234 as second parameter, which must come back as the item's timestamp. A short
// message keeps its packed value in data; a long one keeps the header pointer in sysex. A stored
// item brings exactly one kStored notice; a dropped one brings none.
TEST_P(CallbackFilter, QueuesOrDropsAsTheRecordSays) {
  const FilterCase& c = GetParam();
  WithBuffer(4);
  info_->FilterMTC = c.filterMTC;
  info_->FilterAS = c.filterAS;
  info_->SysexOnly = c.sysexOnly;
  Call(c.msg, c.param1, 1234);
  const auto items = Queued();
  const auto notices = TakeNotices();
  if (!c.queued) {
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(notices.empty());
    return;
  }
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].timestamp, 1234u);
  if (c.msg == MIM_DATA) {
    EXPECT_EQ(items[0].data, c.param1);
    EXPECT_EQ(items[0].sysex, nullptr);
  } else {
    EXPECT_EQ(items[0].data, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(items[0].sysex), c.param1);
  }
  EXPECT_EQ(notices, std::vector<Notice>{kStored});
}

// The clock cases show that FilterMTC drops only a lone status byte: 0x01F8 has a data byte and
// passes. FilterAS and FilterMTC each act on their own status only. SysexOnly keeps MIM_LONGDATA
// and MIM_LONGERROR and drops MIM_DATA.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallbackFilter,
    ::testing::Values(
        FilterCase{"LoneClockDroppedWithFilterMTC", true, false, false, MIM_DATA, 0xF8, false},
        FilterCase{"LoneClockPassesWithoutFilterMTC", false, true, false, MIM_DATA, 0xF8, true},
        FilterCase{"QuarterFramePassesWithFilterMTC", true, true, false, MIM_DATA, 0x20F1, true},
        FilterCase{"ClockWithDataBytesIsNotALoneClock", true, false, false, MIM_DATA, 0x01F8,
                   true},
        FilterCase{"LoneSensingDroppedWithFilterAS", false, true, false, MIM_DATA, 0xFE, false},
        FilterCase{"LoneSensingPassesWithoutFilterAS", true, false, false, MIM_DATA, 0xFE, true},
        FilterCase{"NoteOnPassesEveryFilter", true, true, false, MIM_DATA, 0x403C90, true},
        FilterCase{"ShortDroppedWhenSysexOnly", false, false, true, MIM_DATA, 0x403C90, false},
        FilterCase{"SysexKeptWhenSysexOnly", false, false, true, MIM_LONGDATA, 0x5000, true},
        FilterCase{"LongErrorQueuedLikeSysex", false, false, true, MIM_LONGERROR, 0x6000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a ring, neither short nor long input posts a notice.
TEST_F(CallbackTest, WithoutARingBufferInputIsIgnored) {
  Call(MIM_DATA, 0x403C90);
  Call(MIM_LONGDATA, 0x5000);
  EXPECT_TRUE(TakeNotices().empty());
}

// Capacity 2 and four calls: 0x90 and 0x190 fill the ring, while 0x290 and 0x390 are lost. The
// first store posts kStored and the first loss posts kLost. The second loss posts nothing more
// while its notice waits, yet LostCount counts both.
TEST_F(CallbackTest, AFullBufferPostsTheOverflowNoticeInsteadOfTheDataNotice) {
  WithBuffer(2);
  for (uint32_t n = 0; n < 4; ++n) Call(MIM_DATA, 0x90 + 256 * n);
  EXPECT_EQ(TakeNotices(), (std::vector<Notice>{kStored, kLost}));
  EXPECT_EQ(info_->LostCount.load(), 2u);
  const auto items = Queued();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].data, 0x90u);
  EXPECT_EQ(items[1].data, 0x190u);
}

// MIM_OVERFLOW stores nothing. A count of 37 adds 37 to LostCount; a count of 0 adds one and marks
// the loss as uncounted.
TEST_F(CallbackTest, ALossInTheDriversQueueCountsLikeAFullBuffer) {
  WithBuffer(8);
  Call(MIM_OVERFLOW, 37);
  EXPECT_EQ(TakeNotices(), std::vector<Notice>{kLost});
  EXPECT_EQ(info_->LostCount.load(), 37u) << "as many as the driver said";
  EXPECT_FALSE(info_->LossUncounted.load());
  Call(MIM_OVERFLOW, 0);
  EXPECT_EQ(info_->LostCount.load(), 38u) << "one at least when it does not say";
  EXPECT_TRUE(info_->LossUncounted.load());
  EXPECT_TRUE(Queued().empty()) << "nothing is stored";
}

// Fifty stores without a delivery in between bring a single kStored. Once TakeNotices has
// delivered it, the next store (0x80) posts again and the one after it (0x81) does not.
TEST_F(CallbackTest, OneNoticeStandsForEveryMessageUntilTheWindowHasHandledIt) {
  WithBuffer(64);
  for (uint32_t n = 0; n < 50; ++n) Call(MIM_DATA, 0x90 + 256 * n);
  EXPECT_EQ(TakeNotices(), std::vector<Notice>{kStored});
  EXPECT_EQ(Queued().size(), 50u);
  // Handled: the next message posts again.
  Call(MIM_DATA, 0x80);
  Call(MIM_DATA, 0x81);
  EXPECT_EQ(TakeNotices(), std::vector<Notice>{kStored});
}

// 0x90 fills the one-item ring, so the sysex header, 0x91 and the error header are all lost:
// LostCount 3, one kLost. Both headers are kept, and TakeLostHeader returns them oldest first,
// then null.
TEST_F(CallbackTest, LostSysexHeadersAreKeptForThePortInTheOrderLost) {
  WithBuffer(1);
  MIDIHDR first{};
  MIDIHDR second{};
  Call(MIM_DATA, 0x90);
  Call(MIM_LONGDATA, reinterpret_cast<uintptr_t>(&first));
  Call(MIM_DATA, 0x91);
  Call(MIM_LONGERROR, reinterpret_cast<uintptr_t>(&second));
  EXPECT_EQ(TakeNotices(), (std::vector<Notice>{kStored, kLost}));
  EXPECT_EQ(info_->LostCount.load(), 3u);
  EXPECT_EQ(info_->TakeLostHeader(), &first);
  EXPECT_EQ(info_->TakeLostHeader(), &second);
  EXPECT_EQ(info_->TakeLostHeader(), nullptr);
}

// After 0x90 fills the ring, 65 headers are lost. All 65 are counted, but only the first 64 fit
// the lost-header ring and come back; the 65th is not kept.
TEST_F(CallbackTest, LostHeadersBeyondTheirRingStayOut) {
  WithBuffer(1);
  Call(MIM_DATA, 0x90);
  ASSERT_EQ(TMidiCtlInfo::kLostHeaderSlots, 64u);
  std::vector<MIDIHDR> headers(65);
  for (MIDIHDR& hdr : headers) Call(MIM_LONGDATA, reinterpret_cast<uintptr_t>(&hdr));
  EXPECT_EQ(info_->LostCount.load(), 65u);
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(info_->TakeLostHeader(), &headers[i]);
  EXPECT_EQ(info_->TakeLostHeader(), nullptr);
}

// timestamp is the driver's second parameter, 1500. timeUs is read from steady_clock in
// microseconds during the call, so it must lie between readings taken around Call.
TEST_F(CallbackTest, StoredItemsCarryTheSteadyClockInMicroseconds) {
  WithBuffer(2);
  const auto micros = [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  };
  const uint64_t before = micros();
  Call(MIM_DATA, 0x403C90, 1500);
  const uint64_t after = micros();
  const auto items = Queued();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].timestamp, 1500u);
  EXPECT_GE(items[0].timeUs, before);
  EXPECT_LE(items[0].timeUs, after);
}

// MOM_DONE needs no ring: it is posted with wParam 0 and the header pointer as lParam.
TEST_F(CallbackTest, DoneIsPostedWithTheHeaderEvenWithoutABuffer) {
  MIDIHDR hdr{};
  Call(MOM_DONE, reinterpret_cast<uintptr_t>(&hdr));
  EXPECT_EQ(TakeNotices(),
            (std::vector<Notice>{{MOM_DONE, 0, reinterpret_cast<uintptr_t>(&hdr)}}));
}

// None of these message numbers stores anything or posts a notice.
TEST_F(CallbackTest, OtherMessagesAreIgnored) {
  WithBuffer(2);
  for (uint32_t msg : {0x3C1u, 0x3C2u, 0x3C5u, 0x3C7u, 0x3C8u, 0x3CAu}) Call(msg, 0x90);
  EXPECT_TRUE(TakeNotices().empty());
  EXPECT_TRUE(Queued().empty());
}

// With capacity 1, 0x90 posts kStored, 0x91 is lost and posts kLost, then MOM_DONE follows; the
// window delivers them in that same order.
TEST_F(CallbackTest, NoticesArriveInPostingOrder) {
  WithBuffer(1);
  MIDIHDR hdr{};
  Call(MIM_DATA, 0x90);
  Call(MIM_DATA, 0x91);
  Call(MOM_DONE, reinterpret_cast<uintptr_t>(&hdr));
  EXPECT_EQ(TakeNotices(),
            (std::vector<Notice>{kStored, kLost, {MOM_DONE, 0, reinterpret_cast<uintptr_t>(&hdr)}}));
}

// The driver's thread stores in bursts while the window drains on each
// notice, as during a flood: every message is drained once, in order, or
// counted as lost, and none waits without a notice on its way (the window
// looks at the ring only when a notice comes, so a missed wake-up would leave
// the last messages waiting for good). With a hold, the window also sets the
// mark again itself after a big drain and drains when the hold ends.
class CallbackThreads : public ::testing::TestWithParam<int> {};

// On MIM_DATA the handler drains the whole ring and recovers the message number by shifting off
// the status byte. On WM_USER it moves LostCount into lost with exchange, so no loss is added
// twice. It returns 1 when it drained 16 or more, which is the big drain the class comment speaks
// of.
TEST_P(CallbackThreads, EveryMessageIsDrainedOrCountedLostAndNoneWaitsWithoutANotice) {
  constexpr uint32_t kMessages = 50000;
  TMidiCtlInfo* info = TMidiCtlInfo::Allocate();
  ASSERT_NE(info, nullptr);
  info->PBuffer = CreateCircularBuffer(256);
  ASSERT_NE(info->PBuffer, nullptr);
  std::vector<uint32_t> received;
  received.reserve(kMessages);
  uint64_t lost = 0;
  uint64_t notices = 0;
  TMidiWindow window(
      [&](uint32_t msg, uintptr_t, uintptr_t) {
        ++notices;
        size_t drained = 0;
        if (msg == MIM_DATA) {
          TMidiBufferItem item;
          while (PeekBufferItem(info->PBuffer, item)) {
            received.push_back(item.data >> 8);
            (void)RemoveBufferItem(info->PBuffer);
            ++drained;
          }
        } else if (msg == WM_USER) {
          lost += info->LostCount.exchange(0);
        }
        return intptr_t{drained >= 16 ? 1 : 0};
      },
      nullptr, {MIM_DATA, WM_USER});
  // The parameter is the hold for MIM_DATA in milliseconds; the suite runs 0 and 2.
  window.SetHold(MIM_DATA, GetParam());
  info->hWindow = &window;

  // Sends 50000 messages, with n both in the data and as the timestamp. On some steps it waits
  // while more than 192 of the ring's 256 slots are used, which keeps losses few and lets the ring
  // empty and refill many times.
  std::thread driver([info] {
    for (uint32_t n = 0; n < kMessages; ++n) {
      // Mostly within the ring's room, so that the window empties it often
      // and the edge from empty to not empty comes many times.
      if ((n * 7919u) % 53 == 0) {
        while (info->PBuffer->EventCount() > 192) std::this_thread::yield();
      }
      MidiDriverCallback(HMIDI{1}, MIM_DATA, reinterpret_cast<uintptr_t>(info), 0x90 + 256u * n, n);
    }
  });
  // Runs the event loop until every message is drained or counted lost. The 120-second bound makes
  // a missed wake-up fail the count instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (received.size() + lost < kMessages && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  driver.join();
  // Delivers anything posted after the loop stopped and before the join.
  QCoreApplication::processEvents();

  // Sorted with no equal neighbours means each message came at most once and in order. Fewer
  // notices than messages shows that notices were coalesced.
  EXPECT_EQ(received.size() + lost, kMessages);
  EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
  EXPECT_EQ(std::adjacent_find(received.begin(), received.end()), received.end());
  EXPECT_LT(notices, kMessages);
  FreeCircularBuffer(info->PBuffer);
  TMidiCtlInfo::Free(info);
}

INSTANTIATE_TEST_SUITE_P(Hold, CallbackThreads, ::testing::Values(0, 2),
                         [](const auto& info) { return "HoldMs" + std::to_string(info.param); });

