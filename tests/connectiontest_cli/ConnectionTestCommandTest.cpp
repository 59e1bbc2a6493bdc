// orvalis-linktest's run on a scripted back end: a cable from the output to
// the input, devices that cannot be opened, a device that goes away and an
// output that refuses a message, each with its exit status and message.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

#include "ConnectionTestCliReport.h"
#include "ConnectionTestCommand.h"
#include "TestMidiServices.h"

namespace {

// Each test gets a fresh TestMidiServices, installed through ScopedMidiServices for the fixture's
// life. The outputs are Synth then Cable and the inputs Keyboard then Cable, the order the
// listings below show.
class ConnectionTestCommand : public ::testing::Test {
 protected:
  ConnectionTestCommand() {
    auto owned = std::make_unique<TestMidiServices>();
    // midi must take the raw pointer before the move, since owned is empty afterwards; installed
    // keeps the object alive.
    midi = owned.get();
    installed.emplace(std::move(owned));
    midi->AddOutputDevice("Synth");
    midi->AddOutputDevice("Cable");
    midi->AddInputDevice("Keyboard");
    midi->AddInputDevice("Cable");
  }

  // 50 notes at 1000 a second through "Cable".
  static ConnectionTestCliOptions Options() {
    ConnectionTestCliOptions o;
    o.Output = "Cable";
    o.Input = "Cable";
    o.Settings.Count = 50;
    o.Settings.RatePerSecond = 1000;
    o.Settings.TimeoutMs = 200;
    // A fixed seed, which the JSON reports as the string "7".
    o.Seed = 7;
    return o;
  }

  // Both console writers append, so out and err build up across calls until a test clears them.
  int Run(const ConnectionTestCliOptions& options) {
    const ConnectionTestConsole console{[this](const QString& text) { out += text; },
                                  [this](const QString& text) { err += text; }, false};
    return RunConnectionTest(options, console);
  }

  // Parses all of out, so it is only meaningful when out holds exactly one JSON report.
  const QJsonObject Json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }

  TestMidiServices* midi = nullptr;
  std::optional<ScopedMidiServices> installed;
  QString out;
  QString err;
};

TEST_F(ConnectionTestCommand, ThroughACableEveryMessageComesBackAndTheRunPasses) {
  // With the loop set, all 50 messages sent to Cable come back on Cable.
  midi->Loop(1, 1);
  ConnectionTestCliOptions o = Options();
  o.Json = true;
  EXPECT_EQ(Run(o), ConnectionTestPassed) << err.toStdString();
  EXPECT_EQ(err, "");
  EXPECT_EQ(Json()["counts"]["received"], 50);
  EXPECT_EQ(Json()["settings"]["seed"], "7");
  EXPECT_EQ(Json()["route"]["output"], "Cable");
  EXPECT_EQ(Json()["latency_us"]["count"], 40);  // the first ten are the warm-up
}

TEST_F(ConnectionTestCommand, WithNothingConnectedEveryMessageIsLost) {
  // No loop is set, so all 50 time out. Faults are still reported on out and leave err empty.
  EXPECT_EQ(Run(Options()), ConnectionTestFaults);
  EXPECT_TRUE(out.contains("Lost                       50\n")) << out.toStdString();
  EXPECT_TRUE(out.endsWith("Result     nothing came back: is the output connected to the input?\n"));
  EXPECT_EQ(err, "");
}

TEST_F(ConnectionTestCommand, AnOutputThatCannotBeOpenedEndsWithItsReason) {
  // The next midiOutOpen call fails with MMSYSERR_ALLOCATED. Nothing reaches out and no output is
  // left open.
  midi->FailNext("midiOutOpen", MMSYSERR_ALLOCATED);
  EXPECT_EQ(Run(Options()), ConnectionTestError);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(err.startsWith("orvalis-linktest: cannot open the output \"Cable\": ")) << err.toStdString();
  EXPECT_TRUE(err.endsWith("\n"));
  EXPECT_FALSE(midi->OutputOpen());
}

TEST_F(ConnectionTestCommand, AnInputThatCannotBeOpenedEndsWithItsReasonAndClosesTheOutput) {
  // Here the output opens and the input does not, so the output already opened has to be closed
  // again.
  midi->FailNext("midiInOpen", MMSYSERR_ALLOCATED);
  EXPECT_EQ(Run(Options()), ConnectionTestError);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(err.startsWith("orvalis-linktest: cannot open the input \"Cable\": ")) << err.toStdString();
  EXPECT_FALSE(midi->OutputOpen());
}

TEST_F(ConnectionTestCommand, ANameThatMatchesNoDeviceListsTheNamesThatExist) {
  ConnectionTestCliOptions o = Options();
  o.Output = "cable";  // names are matched exactly
  EXPECT_EQ(Run(o), ConnectionTestError);
  // The names are listed in the order the devices were added.
  EXPECT_EQ(err, "orvalis-linktest: no output is named \"cable\"; the outputs are:\n  Synth\n  Cable\n");
  err.clear();
  o = Options();
  o.Input = "Synth";
  EXPECT_EQ(Run(o), ConnectionTestError);
  EXPECT_EQ(err, "orvalis-linktest: no input is named \"Synth\"; the inputs are:\n  Keyboard\n  Cable\n");
  EXPECT_EQ(out, "");
}

TEST_F(ConnectionTestCommand, AnInputThatGoesAwayEndsTheRunAsAnError) {
  midi->Loop(1, 1);
  // Part-way through the sends, the Cable input is removed and the change announced, as when a
  // device goes away during a run.
  midi->BeforeNext("midiOutShortMsg", [this] {
    midi->RemoveInputDevice("Cable");
    midi->NotifyDevicesChanged();
  }, 20);
  EXPECT_EQ(Run(Options()), ConnectionTestError);
  // The reason goes to err once and also ends the report on out.
  EXPECT_EQ(err, "orvalis-linktest: the input \"Cable\" went away during the test\n");
  EXPECT_TRUE(out.endsWith("Result     the input \"Cable\" went away during the test\n")) << out.toStdString();
}

TEST_F(ConnectionTestCommand, AMessageTheOutputRefusesEndsTheRunAsAnError) {
  midi->Loop(1, 1);
  // After the timing clock that warms the route up (the loop answers it at
  // once) and five messages of the test.
  midi->FailNext("midiOutShortMsg", MIDIERR_NOTREADY, 1, 6);
  ConnectionTestCliOptions o = Options();
  o.Json = true;
  EXPECT_EQ(Run(o), ConnectionTestError);
  // The refused message is numbered from 1 among the test messages, and only the five before it
  // count as sent.
  EXPECT_TRUE(err.startsWith("orvalis-linktest: the output refused message 6: ")) << err.toStdString();
  EXPECT_EQ(Json()["result"], "error");
  EXPECT_EQ(Json()["counts"]["sent"], 5);
}

TEST_F(ConnectionTestCommand, TheCsvHoldsEveryMessageAndAFileThatCannotBeWrittenIsAnError) {
  midi->Loop(1, 1);
  ConnectionTestCliOptions o = Options();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  o.CsvPath = folder.filePath("run.csv");
  EXPECT_EQ(Run(o), ConnectionTestPassed) << err.toStdString();
  QFile csv(o.CsvPath);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = csv.readAll().split('\n');
  ASSERT_EQ(lines.size(), 2 + 50 + 1);  // settings, header, messages, the empty end
  // The settings line uses French keys such as sortie and entree, and the message rows are
  // numbered from 1.
  EXPECT_TRUE(lines[0].startsWith("# sortie=Cable;entree=Cable;type=note;messages=50;")) << lines[0].toStdString();
  EXPECT_TRUE(lines[2].startsWith("1,")) << lines[2].toStdString();

  out.clear();
  o.CsvPath = folder.filePath("no such folder/run.csv");
  // A CSV that cannot be written turns a passing run into ConnectionTestError, though the report
  // is still printed.
  EXPECT_EQ(Run(o), ConnectionTestError);
  EXPECT_TRUE(out.contains("Received                   50\n"));  // the report all the same
  EXPECT_EQ(err, "orvalis-linktest: cannot write the CSV file \"" + o.CsvPath + "\"\n");
}

TEST_F(ConnectionTestCommand, ListNamesTheDevicesAsTextOrJson) {
  ConnectionTestCliOptions o;
  o.What = ConnectionTestCliOptions::Action::List;
  const ConnectionTestConsole console{[this](const QString& text) { out += text; },
                                [this](const QString& text) { err += text; }, false};
  EXPECT_EQ(ListConnectionTestDevices(o, console), ConnectionTestPassed);
  EXPECT_EQ(out, "Outputs:\n  Synth\n  Cable\nInputs:\n  Keyboard\n  Cable\n");
  out.clear();
  o.Json = true;
  EXPECT_EQ(ListConnectionTestDevices(o, console), ConnectionTestPassed);
  // The compact JSON lists inputs before outputs because QJsonObject keeps its keys sorted.
  EXPECT_EQ(out, "{\"inputs\":[\"Keyboard\",\"Cable\"],\"outputs\":[\"Synth\",\"Cable\"]}\n");
  EXPECT_EQ(err, "");
}

}  // namespace
