// The built orvalis-linktest through a JACK client that echoes each message
// 1000 frames after it arrived and drops every tenth: the losses exactly, and
// latencies that are those 1000 frames plus whole cycles of the route, to
// the frame.
//
// JACK drops whole periods when a client falls behind (an xrun, on a loaded
// machine), and a late cycle moves the answers in it; a client held up stalls
// the whole graph (the server waits for it), and what is on its way then
// takes that much longer in real time. A run whose counts or peak-to-peak
// jitter are not those of the route is made again when the server reported
// an xrun or the graph stalled meanwhile, ten times at most; without either,
// they must be exact at once. PipeWire's JACK also loses about one message in a
// thousand between clients with no xrun told (bench/route_loss): there a run
// is made again too when the echo did not see every message.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

#include "ConnectionTestProgram.h"
#include "JackServerProcess.h"
#include "JackTestClient.h"

namespace {

using Message = JackTestClient::Message;

TEST(ConnectionTestCliJack, AnEchoAThousandFramesLaterThatDropsEveryTenthMessage) {
  auto client = JackTestClient::Open("OrvalisConnectionTestCliEcho");
  if (!client) GTEST_SKIP() << JackTestClient::kNoServer;
  const double frameUs = 1e6 / client->SampleRate();
  const double delayUs = 1000 * frameUs;
  const double periodUs = client->PeriodFrames() * frameUs;
  client->EchoAfter(std::chrono::microseconds(std::lround(delayUs)));
  const QString name = QString::fromStdString(client->ClientName());
  const QStringList arguments = {"--out", name + ":in (JACK)", "--in", name + ":out (JACK)", "--count", "1000",
                                 "--rate", "500", "--json"};

  ConnectionTestProgram::Result r;
  uint64_t xrunsSeen = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    client->EchoEach([seen](const Message& m) {
      if (m.empty() || m[0] >= 0xF8) return std::vector<Message>{m};  // the route's warm-up
      return ++*seen % 10 == 0 ? std::vector<Message>{} : std::vector<Message>{m};
    });
    const uint64_t disturbances = client->Disturbances();
    r = ConnectionTestProgram::Run(arguments);
    ASSERT_TRUE(r.finished) << r.Describe();
    const QJsonObject json = r.Json();
    if (json["counts"]["lost"] == 100 && json["counts"]["received"] == 900 &&
        json["latency_us"]["peak_to_peak"].toDouble() <= 50) {
      break;
    }
    const bool serversLoss = JackServerProcess::LibraryIsPipeWires() && seen->load() < 1000;
    if (client->Disturbances() == disturbances && !serversLoss) break;
    xrunsSeen += client->Disturbances() - disturbances;
  }
  const QJsonObject json = r.Json();
  RecordProperty("report", r.out.toStdString());
  RecordProperty("xruns", std::to_string(xrunsSeen));
  EXPECT_EQ(r.status, 1) << r.Describe() << "xruns " << xrunsSeen << "\n" << client->Graph();
  EXPECT_EQ(json["counts"]["sent"], 1000);
  EXPECT_EQ(json["counts"]["received"], 900) << r.Describe();
  EXPECT_EQ(json["counts"]["lost"], 100);
  for (const char* fault : {"out_of_order", "corrupted", "duplicates"}) EXPECT_EQ(json["counts"][fault], 0) << fault;
  EXPECT_EQ(json["result"], "faults");
  EXPECT_EQ(json["verdict"], "100 lost");

  // The echo's 1000 frames, plus the cycles that the route takes both ways
  // (none to a few, by the order in which the server runs the two clients).
  const double medianUs = json["latency_us"]["median"].toDouble();
  const double cycles = std::round((medianUs - delayUs) / periodUs);
  EXPECT_GE(cycles, 0) << r.Describe();
  EXPECT_LE(cycles, 3) << r.Describe();
  EXPECT_NEAR(medianUs, delayUs + cycles * periodUs, 50) << "period " << periodUs << " µs\n" << r.Describe();
  EXPECT_LE(json["latency_us"]["peak_to_peak"].toDouble(), 50) << r.Describe();
}

}  // namespace
