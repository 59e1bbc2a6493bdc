/*
 * Default rig helpers: Retry makes one attempt and waits up to ten seconds, RunEventsUntil runs
 * events in 5 ms batches, and SplitMessages groups bytes by status byte.
 */
#include "DeviceRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>

bool DeviceRig::Retry(const std::function<void()>& attempt, const std::function<bool()>& done) const {
  attempt();
  return RunEventsUntil(done, std::chrono::seconds(10));
}

bool DeviceRig::RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer watch;
  watch.start();
  while (!done() && watch.elapsed() < timeout.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return done();
}

std::vector<DeviceRig::Message> DeviceRig::SplitMessages(const std::vector<uint8_t>& bytes) {
  std::vector<Message> messages;
  for (const uint8_t byte : bytes) {
    // Data bytes before any status byte are dropped: 05 90 3C gives one message, 90 3C.
    if (byte >= 0x80) {
      messages.push_back({byte});
    } else if (!messages.empty()) {
      messages.back().push_back(byte);
    }
  }
  return messages;
}
