// Our client's cycle runs late on a jackd2 server in its default,
// asynchronous mode. In the next cycle the server runs our client before the
// device's client has written that cycle's events, so our input finds in the
// device's port the events it read in the late cycle, byte for byte, and from
// then on reads each period one cycle behind, until the server puts the
// order right again and one period is never read. Read as it stands, that is
// a whole period received twice, then one lost unseen: a flood of numbered
// messages counted one more than was sent, one number out of sequence. The
// input must take each period once and tell the loss that comes with it.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JackServerProcess.h"
#include "backends/common/InputDelivery.h"
#include "backends/jack/JackMidiPorts.h"
#include "backends/jack/JackSession.h"

namespace {

using namespace std::chrono_literals;

// A device on the server: eight numbered Note Ons in every period.
class NumberedSource {
 public:
  static constexpr int kPerPeriod = 8;

  explicit NumberedSource(const char* name) {
    client_ = jack_client_open(name, JackNoStartServer, nullptr);
    if (client_ == nullptr) return;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port_ == nullptr || jack_set_process_callback(client_, &NumberedSource::OnProcess, this) != 0 ||
        jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~NumberedSource() {
    if (client_ == nullptr) return;
    jack_deactivate(client_);
    jack_client_close(client_);
  }
  NumberedSource(const NumberedSource&) = delete;
  NumberedSource& operator=(const NumberedSource&) = delete;

  bool Running() const { return client_ != nullptr; }
  std::string Port() const { return jack_port_name(port_); }
  void Start() { sending_.store(true); }
  void Stop() { sending_.store(false); }
  uint32_t Sent() const { return sent_.load(); }
  // Cycles of its own, while sending, that ended after their period.
  int LateCycles() const { return lateCycles_.load(); }
  // One and a half periods of the server's.
  std::chrono::microseconds PeriodAndAHalf() const {
    return std::chrono::microseconds(1'500'000LL * jack_get_buffer_size(client_) / jack_get_sample_rate(client_));
  }

 private:
  static int OnProcess(jack_nframes_t frames, void* self) {
    auto& source = *static_cast<NumberedSource*>(self);
    const jack_nframes_t first = jack_last_frame_time(source.client_);
    void* buffer = jack_port_get_buffer(source.port_, frames);
    jack_midi_clear_buffer(buffer);
    if (!source.sending_.load()) return 0;
    if (jack_frame_time(source.client_) - first >= frames) ++source.lateCycles_;
    uint32_t n = source.sent_.load();
    for (int i = 0; i < kPerPeriod; ++i, ++n) {
      const jack_midi_data_t note[3] = {0x90, static_cast<jack_midi_data_t>(n & 0x7F),
                                        static_cast<jack_midi_data_t>((n >> 7) & 0x7F)};
      jack_midi_event_write(buffer, static_cast<jack_nframes_t>(i) * (frames / kPerPeriod), note, 3);
    }
    source.sent_.store(n);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::atomic<bool> sending_{false};
  std::atomic<uint32_t> sent_{0};
  std::atomic<int> lateCycles_{0};
};

// Runs in our client's cycles before the input: when asked, one cycle of
// ours lasts one and a half periods, as on a machine that left our process
// thread unscheduled that long.
class LateCyclePort final : public JackCyclePort {
 public:
  explicit LateCyclePort(std::chrono::microseconds late) : late_(late) {}
  void Process(uint32_t, uint32_t) noexcept override {
    if (!lateNext.exchange(false)) return;
    const auto end = std::chrono::steady_clock::now() + late_;
    while (std::chrono::steady_clock::now() < end) {
    }
    ++lateCycles;
  }
  void Orphan() noexcept override {}

  std::atomic<bool> lateNext{false};
  std::atomic<int> lateCycles{0};

 private:
  const std::chrono::microseconds late_;
};

// What the input's driver callbacks delivered, collected on JACK's process
// thread into room made beforehand.
struct Received {
  static constexpr size_t kRoom = 1 << 16;
  std::vector<uint32_t> numbers = std::vector<uint32_t>(kRoom);
  std::atomic<size_t> count{0};
  std::atomic<int> lossesTold{0};

  static void Callback(HMIDI, uint32_t msg, uintptr_t instance, uintptr_t param1, uintptr_t) {
    auto& self = *reinterpret_cast<Received*>(instance);
    if (msg == MIM_OVERFLOW) {
      ++self.lossesTold;
      return;
    }
    if (msg != MIM_DATA || (param1 & 0xFF) != 0x90) return;
    const size_t at = self.count.load();
    if (at == kRoom) return;
    self.numbers[at] = static_cast<uint32_t>(((param1 >> 8) & 0x7F) | (((param1 >> 16) & 0x7F) << 7));
    self.count.store(at + 1);
  }
};

TEST(JackLateCycle, APeriodReadAgainAfterALateCycleIsTakenOnceAndTheLossThatFollowsIsTold) {
  auto jackd = JackServerProcess::Start(JackServerProcess::UniqueName());
  if (!jackd) GTEST_SKIP() << "no private jackd here (none installed, or PipeWire's JACK library)";
  const ScopedEnvironment useServer("JACK_DEFAULT_SERVER", jackd->Name());
  NumberedSource source("OrvalisNumbered");
  ASSERT_TRUE(source.Running());

  Received received;
  InputDelivery delivery(1, &Received::Callback, reinterpret_cast<uintptr_t>(&received));
  delivery.Start();
  LateCyclePort late(source.PeriodAndAHalf());  // outlives the session that runs it
  JackSession session;
  ASSERT_NE(session.RegisterPort("Late", PortDirection::kReceives), nullptr) << "the client is activated";
  ASSERT_TRUE(session.Attach(late));
  std::unique_ptr<InputConnection> input;
  ASSERT_EQ(OpenJackInput(session, source.Port(), delivery, &input), MMSYSERR_NOERROR);
  std::this_thread::sleep_for(200ms);  // the connection is made within a few periods

  source.Start();
  constexpr int kLateCycles = 20;
  for (int i = 0; i < kLateCycles; ++i) {
    std::this_thread::sleep_for(50ms);
    late.lateNext.store(true);
    const auto waited = std::chrono::steady_clock::now();
    while (late.lateCycles.load() <= i && std::chrono::steady_clock::now() - waited < 5s) std::this_thread::sleep_for(1ms);
  }
  std::this_thread::sleep_for(100ms);
  source.Stop();
  std::this_thread::sleep_for(100ms);
  input.reset();
  session.Detach(late);
  delivery.Stop();

  ASSERT_EQ(late.lateCycles.load(), kLateCycles);
  const size_t count = received.count.load();
  ASSERT_GT(count, 0u);
  int backwards = 0;
  int gaps = 0;
  std::string where;
  for (size_t i = 1; i < count; ++i) {
    const uint32_t step = (received.numbers[i] - received.numbers[i - 1]) & 0x3FFF;
    if (step == 0 || step > 0x2000) {
      if (backwards++ == 0) {
        where = ": first at " + std::to_string(i) + ",";
        for (size_t j = i < 10 ? 0 : i - 10; j < std::min(count, i + 10); ++j) where += " " + std::to_string(received.numbers[j]);
      }
    } else if (step > 1) {
      ++gaps;
    }
  }
  // The device's own client running late on a loaded machine makes the same
  // happen, and our input cannot see that.
  EXPECT_LE(backwards, source.LateCycles()) << "numbers received again or out of their order, in " << count
                                            << where;
  // Each period read again is a period the server will leave unread: told.
  // A period the server drops outright, as it may for any client late,
  // shows nowhere.
  EXPECT_GT(received.lossesTold.load(), 0) << gaps << " gaps in the numbers";
  EXPECT_LE(count, source.Sent());
}

}  // namespace
