/*
 * Turns the outcome of a connection test into an exit status, a one-line verdict, a text report
 * and a JSON object. ConnectionTestExitStatus decides first; the verdict calls it, and both
 * reports end with the verdict, the JSON also with the status. Each report reads the counts and
 * the latency summary from the run itself.
 */
#include "ConnectionTestCliReport.h"

#include <QJsonValue>
#include <QStringList>

#include <cmath>

namespace {

// No default case: NoteOnOff and any value outside the enum both fall through to "note".
QString KindName(ConnectionTestMessageKind kind) {
  switch (kind) {
    case ConnectionTestMessageKind::ControlChange:
      return QStringLiteral("cc");
    case ConnectionTestMessageKind::Sysex:
      return QStringLiteral("sysex");
    case ConnectionTestMessageKind::NoteOnOff:
      break;
  }
  return QStringLiteral("note");
}

// Microseconds in, milliseconds with three decimals out; 1500 gives "1.500".
QString Milliseconds(double us) { return QString::number(us / 1000.0, 'f', 3); }

// Microseconds to the nanosecond: no digits of rounding noise in the JSON.
double Rounded(double us) { return std::round(us * 1000.0) / 1000.0; }

QString Line(const QString& label, const QString& value) {
  // Label left-aligned in 18 columns (the negative width), value right-aligned in 10, so the
  // figures line up in one column.
  return QStringLiteral("%1 %2\n").arg(label, -18).arg(value, 10);
}

QString Pace(const ConnectionTestSettings& s, uint64_t seed) {
  // The seed is printed only with random moments.
  if (s.OneInFlight) {
    return s.RandomMoments ? QStringLiteral("one at a time, random pauses (seed %1)").arg(seed)
                           : QStringLiteral("one at a time");
  }
  return s.RandomMoments ? QStringLiteral("%1 per second at random moments (seed %2)").arg(s.RatePerSecond).arg(seed)
                         : QStringLiteral("%1 per second at even intervals").arg(s.RatePerSecond);
}

}  // namespace

ConnectionTestExit ConnectionTestExitStatus(const ConnectionTestOutcome& outcome) {
  // An error text, or a run not Done, counts as an error before any count is looked at.
  if (!outcome.Error.isEmpty() || outcome.Run.CurrentState() != ConnectionTestRun::State::Done) {
    return ConnectionTestError;
  }
  const ConnectionTestRun::Counts c = outcome.Run.GetCounts();
  // Passing needs every planned message sent and each one received with no fault; Count 1000, Sent
  // 1000, Received 999 and Lost 1 give faults.
  const bool whole = c.Sent == static_cast<uint64_t>(outcome.Run.Settings().Count) && c.Received == c.Sent &&
                     c.Lost == 0 && c.OutOfOrder == 0 && c.Corrupted == 0 && c.Duplicates == 0;
  return whole ? ConnectionTestPassed : ConnectionTestFaults;
}

QString ConnectionTestVerdict(const ConnectionTestOutcome& outcome) {
  if (!outcome.Error.isEmpty()) return outcome.Error;
  if (outcome.Run.CurrentState() != ConnectionTestRun::State::Done) return QStringLiteral("the test did not end");
  if (ConnectionTestExitStatus(outcome) == ConnectionTestPassed) {
    return QStringLiteral("every message came back intact and in order");
  }
  const ConnectionTestRun::Counts c = outcome.Run.GetCounts();
  // A corrupted answer means something did come back, so only zero received and zero corrupted
  // gives the connection hint.
  if (c.Received == 0 && c.Corrupted == 0) {
    return QStringLiteral("nothing came back: is the output connected to the input?");
  }
  QStringList faults;
  const auto note = [&](uint64_t count, const char* what) {
    // Only nonzero faults appear, in a fixed order; Lost 3 and Duplicates 1 give "3 lost, 1
    // duplicates".
    if (count > 0) faults << QStringLiteral("%1 %2").arg(count).arg(QLatin1String(what));
  };
  note(c.Lost, "lost");
  note(c.OutOfOrder, "out of order");
  note(c.Corrupted, "corrupted");
  note(c.Duplicates, "duplicates");
  return faults.join(QStringLiteral(", "));
}

QString ConnectionTestReportText(const ConnectionTestOutcome& outcome) {
  const ConnectionTestRun& run = outcome.Run;
  const ConnectionTestSettings& s = run.Settings();
  const ConnectionTestRun::Counts c = run.GetCounts();
  const LatencyStats::Summary l = run.Latencies().Summarize();

  QString text;
  text += QStringLiteral("Route      %1 -> %2\n").arg(outcome.Route.Output, outcome.Route.Input);
  QString messages = QStringLiteral("%1 %2").arg(s.Count).arg(KindName(s.Kind));
  if (s.Kind == ConnectionTestMessageKind::Sysex) messages += QStringLiteral(" of %1 bytes").arg(s.SysexLength);
  text += QStringLiteral("Messages   %1, %2\n").arg(messages, Pace(s, outcome.Seed));
  text += QStringLiteral("           timeout %1 ms, warm-up %2 answers\n").arg(s.TimeoutMs).arg(s.WarmUp);
  text += QLatin1Char('\n');
  text += Line(QStringLiteral("Sent"), QString::number(c.Sent));
  text += Line(QStringLiteral("Received"), QString::number(c.Received));
  text += Line(QStringLiteral("Lost"), QString::number(c.Lost));
  text += Line(QStringLiteral("Out of order"), QString::number(c.OutOfOrder));
  text += Line(QStringLiteral("Corrupted"), QString::number(c.Corrupted));
  text += Line(QStringLiteral("Duplicates"), QString::number(c.Duplicates));
  text += QLatin1Char('\n');
  // A latency Count of 0 leaves out every figure line.
  if (l.Count == 0) {
    text += QStringLiteral("Latency    no answers to measure\n");
  } else {
    text += QStringLiteral("Latency of %1 answers, ms\n").arg(l.Count);
    const auto figure = [&](const char* label, double us) { text += Line(QLatin1String(label), Milliseconds(us)); };
    figure("  minimum", static_cast<double>(l.MinUs));
    figure("  median", static_cast<double>(l.MedianUs));
    figure("  mean", l.MeanUs);
    figure("  95th percentile", static_cast<double>(l.P95Us));
    figure("  99th percentile", static_cast<double>(l.P99Us));
    figure("  maximum", static_cast<double>(l.MaxUs));
    figure("  jitter (std dev)", l.JitterUs);
    figure("  peak-to-peak", static_cast<double>(l.PeakToPeakUs));
    figure("  mean abs. dev.", l.MeanAbsoluteDeviationUs);
  }
  text += QLatin1Char('\n');
  text += QStringLiteral("Result     %1\n").arg(ConnectionTestVerdict(outcome));
  return text;
}

QJsonObject ConnectionTestReportJson(const ConnectionTestOutcome& outcome) {
  const ConnectionTestRun& run = outcome.Run;
  const ConnectionTestSettings& s = run.Settings();
  const ConnectionTestRun::Counts c = run.GetCounts();
  const LatencyStats::Summary l = run.Latencies().Summarize();
  // QJsonValue keeps numbers as double, exact only up to 2^53.
  const auto number = [](uint64_t value) { return QJsonValue(static_cast<double>(value)); };

  // Fields that do not apply are null, not missing: sysex_length outside SysEx runs, rate with one
  // at a time.
  QJsonObject settings{
      {QStringLiteral("kind"), KindName(s.Kind)},
      {QStringLiteral("sysex_length"),
       s.Kind == ConnectionTestMessageKind::Sysex ? QJsonValue(s.SysexLength) : QJsonValue()},
      {QStringLiteral("count"), s.Count},
      {QStringLiteral("rate"), s.OneInFlight ? QJsonValue() : QJsonValue(s.RatePerSecond)},
      {QStringLiteral("one_at_a_time"), s.OneInFlight},
      {QStringLiteral("moments"), s.RandomMoments ? QStringLiteral("random") : QStringLiteral("even")},
      // As text: a JSON number loses the digits of a seed beyond 2^53.
      {QStringLiteral("seed"), QString::number(outcome.Seed)},
      {QStringLiteral("timeout_ms"), s.TimeoutMs},
      {QStringLiteral("warmup"), s.WarmUp},
  };
  QJsonObject counts{
      {QStringLiteral("sent"), number(c.Sent)},
      {QStringLiteral("received"), number(c.Received)},
      {QStringLiteral("lost"), number(c.Lost)},
      {QStringLiteral("out_of_order"), number(c.OutOfOrder)},
      {QStringLiteral("corrupted"), number(c.Corrupted)},
      {QStringLiteral("duplicates"), number(c.Duplicates)},
  };
  QJsonObject latency{{QStringLiteral("count"), number(l.Count)}};
  const auto figure = [&](const char* key, double us) {
    // With no measured answers every figure is null, while count still shows 0.
    latency.insert(QLatin1String(key), l.Count == 0 ? QJsonValue() : QJsonValue(Rounded(us)));
  };
  figure("min", static_cast<double>(l.MinUs));
  figure("median", static_cast<double>(l.MedianUs));
  figure("mean", l.MeanUs);
  figure("p95", static_cast<double>(l.P95Us));
  figure("p99", static_cast<double>(l.P99Us));
  figure("max", static_cast<double>(l.MaxUs));
  figure("jitter", l.JitterUs);
  figure("peak_to_peak", static_cast<double>(l.PeakToPeakUs));
  figure("mean_absolute_deviation", l.MeanAbsoluteDeviationUs);

  // Indexed by the exit status, so the order must follow the values of ConnectionTestExit: passed,
  // faults, error.
  static const char* const kResults[] = {"passed", "faults", "error"};
  const ConnectionTestExit status = ConnectionTestExitStatus(outcome);
  return QJsonObject{
      {QStringLiteral("route"),
       QJsonObject{{QStringLiteral("output"), outcome.Route.Output}, {QStringLiteral("input"), outcome.Route.Input}}},
      {QStringLiteral("settings"), settings},
      {QStringLiteral("counts"), counts},
      {QStringLiteral("latency_us"), latency},
      {QStringLiteral("result"), QLatin1String(kResults[status])},
      {QStringLiteral("verdict"), ConnectionTestVerdict(outcome)},
      {QStringLiteral("exit_status"), static_cast<int>(status)},
  };
}
