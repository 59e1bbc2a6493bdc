// The connection test through the VM's "Midi Through" port: every message
// comes back, counted exactly, for each kind of message and pace.
#include "AlsaWindowFixture.h"
#include "ConnectionTestWindow.h"
#include "FileCommands.h"

namespace {

// One run through Midi Through: the message kind, how many messages, the pace, whether only one
// message is in flight at a time, and the SysEx length.
struct ThroughCase {
  const char* name;
  ConnectionTestMessageKind kind;
  int count;
  int rate;
  bool oneInFlight;
  int sysexLength;
};

class AlsaConnectionTest : public AlsaWindowFixture, public ::testing::WithParamInterface<ThroughCase> {};

TEST_P(AlsaConnectionTest, ThroughMidiThroughEveryMessageComesBack) {
  const QString through = QString::fromStdString(kMidiThrough);
  // Output and input are the same through port, so everything sent comes straight back.
  ChooseDevices(through, through);
  window->ActToolsConnectionTestExecute(window->ActToolsConnectionTest);
  ConnectionTestWindow* test = window->ConnectionTest;
  ASSERT_NE(test, nullptr);
  const ThroughCase& c = GetParam();
  ConnectionTestSettings s;
  s.Kind = c.kind;
  s.Count = c.count;
  s.RatePerSecond = c.rate;
  s.OneInFlight = c.oneInFlight;
  s.SysexLength = c.sysexLength;
  s.TimeoutMs = 5000;
  test->ShowSettings(s);
  test->StartRun();
  // Events are processed for up to 120 s, well beyond the run's 5000 ms answer timeout.
  ASSERT_TRUE(PumpUntil([test] { return !test->Running(); }, 120000));
  const ConnectionTestRun::Counts counts = test->Run()->GetCounts();
  EXPECT_EQ(counts.Sent, static_cast<uint64_t>(c.count));
  EXPECT_EQ(counts.Received, static_cast<uint64_t>(c.count)) << test->MessageText().toStdString();
  // Lost, out of order, corrupted and duplicates are summed, so any one of them fails the test.
  EXPECT_EQ(counts.Lost + counts.OutOfOrder + counts.Corrupted + counts.Duplicates, 0u);
  // The final log line states the received count out of the total, the same count on both sides:
  // with 500 notes, "500/500".
  EXPECT_TRUE(LogLines().last().startsWith(QStringLiteral("Test de liaison : %1/%1 reçus, latence médiane ").arg(c.count)))
      << Log();
}

// Each case is named after its `name` field. The one-at-a-time case has a rate of 0.
INSTANTIATE_TEST_SUITE_P(
    Runs, AlsaConnectionTest,
    ::testing::Values(ThroughCase{"NotesAtFiveHundredASecond", ConnectionTestMessageKind::NoteOnOff, 500, 500, false, 0},
                      ThroughCase{"ControlChangesOneAtATime", ConnectionTestMessageKind::ControlChange, 200, 0, true, 0},
                      ThroughCase{"Sysex", ConnectionTestMessageKind::Sysex, 20, 50, false, 4000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
