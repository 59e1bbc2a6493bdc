// What orvalis-linktest prints about a run, made by hand here with known
// latencies: the text, the JSON object, the verdict and the exit status.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <memory>
#include <stdexcept>
#include <vector>

#include "ConnectionTestCliReport.h"
#include "HandMadeConnectionTestRun.h"

namespace {

// Each test builds a run by hand. Make creates the messages, Echo or run->Answer answers them and
// Wait lets time pass. The test then reads the finished run through a ConnectionTestOutcome and
// the report functions.
class ConnectionTestCliReport : public HandMadeConnectionTestRun {
 protected:
  // Five messages: three answered (one after a later one), one of them twice,
  // an answer that belongs to none, two lost.
  void MakeFaultyRun() {
    // The expected figures come from the Echo delays. Answers after 1200, 800 and 3000 µs give a
    // minimum of 0.800 ms, a median of 1.200, a mean of 5000 / 3 = 1.667 and a peak-to-peak of
    // 3000 − 800 = 2.200. The second answer to message 0 counts as a duplicate and stays out of
    // those figures, which cover 3 answers.
    Make(5);
    Echo(0, 1200);
    Echo(2, 800);
    // Message 1 is answered after message 2, which gives the single out-of-order count.
    Echo(1, 3000);
    Echo(0, 1500);
    // Bytes that match no sent message count as corrupted, not as received, so Received stays at
    // 3.
    run->Answer(Bytes{0x92, 0x00, 0x57}, now);
    // 200 ms passes the 100 ms timeout the report shows, so messages 3 and 4 become the two lost
    // and the run reaches Done.
    Wait(200000);
    ASSERT_EQ(run->CurrentState(), ConnectionTestRun::State::Done);
  }
  // The route and seed 42 appear in every report made from this outcome. A non-empty error makes
  // the outcome an error, as ARunThatCouldNotEndIsAnErrorWithItsReason shows.
  ConnectionTestOutcome Outcome(QString error = QString()) const {
    return ConnectionTestOutcome{*run, ConnectionTestRoute{"Synth", "Interface"}, 42, std::move(error)};
  }
};

TEST_F(ConnectionTestCliReport, TextOfARunWithEveryKindOfFault) {
  MakeFaultyRun();
  // Jitter is the population standard deviation: the deviations −466.7, −866.7 and +1333.3 µs
  // square and average to about 915 556, whose root is 956.8. Their mean absolute value is 888.9,
  // shown as 0.889 ms.
  EXPECT_EQ(ConnectionTestReportText(Outcome()).toStdString(),
            "Route      Synth -> Interface\n"
            "Messages   5 note, 1000 per second at even intervals\n"
            "           timeout 100 ms, warm-up 0 answers\n"
            "\n"
            "Sent                        5\n"
            "Received                    3\n"
            "Lost                        2\n"
            "Out of order                1\n"
            "Corrupted                   1\n"
            "Duplicates                  1\n"
            "\n"
            "Latency of 3 answers, ms\n"
            "  minimum               0.800\n"
            "  median                1.200\n"
            "  mean                  1.667\n"
            "  95th percentile       3.000\n"
            "  99th percentile       3.000\n"
            "  maximum               3.000\n"
            "  jitter (std dev)      0.957\n"
            "  peak-to-peak          2.200\n"
            "  mean abs. dev.        0.889\n"
            "\n"
            "Result     2 lost, 1 out of order, 1 corrupted, 1 duplicates\n");
  // Any fault gives ConnectionTestFaults, which the JSON shows as exit status 1 beside "faults".
  EXPECT_EQ(ConnectionTestExitStatus(Outcome()), ConnectionTestFaults);
}

TEST_F(ConnectionTestCliReport, JsonOfTheSameRunHasTheFiguresInMicroseconds) {
  MakeFaultyRun();
  // The JSON holds the same figures in microseconds, rounded to three decimals. The seed is a
  // string and sysex_length is null for a note run.
  const QJsonObject json = ConnectionTestReportJson(Outcome());
  const QJsonDocument expected = QJsonDocument::fromJson(R"({
    "route": {"output": "Synth", "input": "Interface"},
    "settings": {"kind": "note", "sysex_length": null, "count": 5, "rate": 1000, "one_at_a_time": false,
                 "moments": "even", "seed": "42", "timeout_ms": 100, "warmup": 0},
    "counts": {"sent": 5, "received": 3, "lost": 2, "out_of_order": 1, "corrupted": 1, "duplicates": 1},
    "latency_us": {"count": 3, "min": 800, "median": 1200, "mean": 1666.667, "p95": 3000, "p99": 3000,
                   "max": 3000, "jitter": 956.847, "peak_to_peak": 2200, "mean_absolute_deviation": 888.889},
    "result": "faults",
    "verdict": "2 lost, 1 out of order, 1 corrupted, 1 duplicates",
    "exit_status": 1
  })");
  ASSERT_TRUE(expected.isObject());
  EXPECT_EQ(json, expected.object()) << QJsonDocument(json).toJson().toStdString();
}

TEST_F(ConnectionTestCliReport, ARunWhereEverythingCameBackPasses) {
  Make(4, ConnectionTestMessageKind::Sysex);
  // The latencies are 2000, 2010, 2020 and 2030 µs. The expected median of 2010 is the lower of
  // the two middle values, not 2015, and peak-to-peak is 2030 − 2000 = 30.
  for (size_t i = 0; i < 4; ++i) Echo(i, 2000 + 10 * i);
  // Every message is already answered, so no time has to pass for the run to end.
  Wait(0);
  ASSERT_EQ(run->CurrentState(), ConnectionTestRun::State::Done);
  EXPECT_EQ(ConnectionTestExitStatus(Outcome()), ConnectionTestPassed);
  EXPECT_EQ(ConnectionTestVerdict(Outcome()), "every message came back intact and in order");
  const QString text = ConnectionTestReportText(Outcome());
  // Make's sysex messages are 6 bytes long, which the JSON also reports as sysex_length 6.
  EXPECT_TRUE(text.contains("Messages   4 sysex of 6 bytes, 1000 per second at even intervals\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("  median                2.010\n")) << text.toStdString();
  const QJsonObject json = ConnectionTestReportJson(Outcome());
  EXPECT_EQ(json["result"], "passed");
  EXPECT_EQ(json["exit_status"], 0);
  EXPECT_EQ(json["settings"]["sysex_length"], 6);
  EXPECT_EQ(json["latency_us"]["median"], 2010);
  EXPECT_EQ(json["latency_us"]["peak_to_peak"], 30);
}

TEST_F(ConnectionTestCliReport, ARunThatGotNoAnswerSaysSoAndHasNoFigures) {
  Make(2);
  // Past the timeout both messages are lost without a single answer. That case gets a verdict of
  // its own instead of a list of faults.
  Wait(200000);
  EXPECT_EQ(ConnectionTestExitStatus(Outcome()), ConnectionTestFaults);
  EXPECT_EQ(ConnectionTestVerdict(Outcome()), "nothing came back: is the output connected to the input?");
  EXPECT_TRUE(ConnectionTestReportText(Outcome()).contains("Latency    no answers to measure\n"));
  const QJsonObject latency = ConnectionTestReportJson(Outcome())["latency_us"].toObject();
  EXPECT_EQ(latency["count"], 0);
  // Every latency figure is null, not zero, when there is nothing to measure.
  for (const char* figure : {"min", "median", "mean", "p95", "p99", "max", "jitter", "peak_to_peak",
                             "mean_absolute_deviation"}) {
    EXPECT_TRUE(latency[figure].isNull()) << figure;
  }
}

TEST_F(ConnectionTestCliReport, ARunThatCouldNotEndIsAnErrorWithItsReason) {
  Make(3);
  Echo(0, 500);
  // The run fails before the other two messages are answered. The answer already received still
  // counts, and the outcome's error becomes the Result line and exit status 2.
  run->Fail("the input \"Interface\" went away during the test");
  const ConnectionTestOutcome outcome = Outcome("the input \"Interface\" went away during the test");
  EXPECT_EQ(ConnectionTestExitStatus(outcome), ConnectionTestError);
  EXPECT_TRUE(ConnectionTestReportText(outcome).endsWith("Result     the input \"Interface\" went away during the test\n"));
  const QJsonObject json = ConnectionTestReportJson(outcome);
  EXPECT_EQ(json["result"], "error");
  EXPECT_EQ(json["exit_status"], 2);
  EXPECT_EQ(json["counts"]["received"], 1);
}

TEST_F(ConnectionTestCliReport, ThePaceIsDescribedAsTheRunWasMade) {
  struct Case {
    bool oneInFlight;
    bool random;
    const char* pace;
    QJsonValue rate;
  };
  const Case cases[] = {
      {false, true, "250 per second at random moments (seed 42)", 250},
      {false, false, "250 per second at even intervals", 250},
      {true, true, "one at a time, random pauses (seed 42)", QJsonValue()},
      {true, false, "one at a time", QJsonValue()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pace);
    ConnectionTestSettings s;
    s.Count = 7;
    s.RatePerSecond = 250;
    s.OneInFlight = c.oneInFlight;
    s.RandomMoments = c.random;
    // The run is never started, so the pace line and the rate come from its settings alone. With
    // one in flight the rate is null even though RatePerSecond is 250.
    const ConnectionTestRun unstarted(s, [](std::span<const uint8_t>) {});
    const ConnectionTestOutcome outcome{unstarted, ConnectionTestRoute{"A", "B"}, 42, QString()};
    EXPECT_TRUE(ConnectionTestReportText(outcome).contains(QStringLiteral("Messages   7 note, %1\n").arg(c.pace)))
        << ConnectionTestReportText(outcome).toStdString();
    const QJsonObject json = ConnectionTestReportJson(outcome);
    EXPECT_EQ(json["settings"]["rate"], c.rate);
    EXPECT_EQ(json["settings"]["moments"], c.random ? "random" : "even");
  }
}

}  // namespace
