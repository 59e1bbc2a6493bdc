/*
 * Turns a run's figures into French text: every duration goes through one formatter that divides
 * microseconds by a thousand and writes a decimal comma, and the summary line reads the run's
 * state, counts and latency summary.
 */
#include "ConnectionTestTexts.h"

#include <QLocale>
#include <QStringList>

QString MillisecondsText(double microseconds, int decimals) {
  static const QLocale french(QLocale::French, QLocale::France);
  QLocale locale = french;
  // No grouping: 12345678 µs gives "12345,68 ms", and 1234.5 µs with two decimals gives "1,23 ms".
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(microseconds / 1000.0, 'f', decimals) + QStringLiteral(" ms");
}

QString ConnectionTestSummaryLine(const ConnectionTestRun& run) {
  const ConnectionTestRun::Counts counts = run.GetCounts();
  QString line = QStringLiteral("Test de liaison");
  if (run.CurrentState() == ConnectionTestRun::State::Stopped) line += QStringLiteral(" arrêté");
  if (run.CurrentState() == ConnectionTestRun::State::Failed) line += QStringLiteral(" interrompu");
  line += QStringLiteral(" : %1/%2 reçus").arg(counts.Received).arg(counts.Sent);
  // Latencies appear only once something came back; with nothing received but something sent the
  // line says so, and with nothing sent it goes straight to the faults.
  if (counts.Received > 0) {
    const LatencyStats::Summary s = run.Latencies().Summarize();
    line += QStringLiteral(", latence médiane %1 (max %2), gigue %3")
                .arg(MillisecondsText(static_cast<double>(s.MedianUs)), MillisecondsText(static_cast<double>(s.MaxUs)),
                     MillisecondsText(s.JitterUs));
  } else if (counts.Sent > 0) {
    line += QStringLiteral(", aucune réponse");
  }
  // Only "perdu" and "corrompu" take an s, for counts above one.
  const auto plural = [](uint64_t n) { return n > 1 ? QStringLiteral("s") : QString(); };
  QStringList faults;
  if (counts.Lost > 0) faults << QStringLiteral("%1 perdu%2").arg(counts.Lost).arg(plural(counts.Lost));
  if (counts.OutOfOrder > 0) faults << QStringLiteral("%1 hors d'ordre").arg(counts.OutOfOrder);
  if (counts.Corrupted > 0) faults << QStringLiteral("%1 corrompu%2").arg(counts.Corrupted).arg(plural(counts.Corrupted));
  if (counts.Duplicates > 0) faults << QStringLiteral("%1 en double").arg(counts.Duplicates);
  if (!faults.isEmpty()) line += QStringLiteral(" ; ") + faults.join(QStringLiteral(", "));
  // Only a failed run with a non-empty reason gets it; a stopped run gets none.
  if (run.CurrentState() == ConnectionTestRun::State::Failed && !run.FailureText().isEmpty()) {
    line += QStringLiteral(" (") + run.FailureText() + QLatin1Char(')');
  }
  return line;
}

QString MessageStatusText(ConnectionTestRun::MessageStatus status) {
  switch (status) {
    case ConnectionTestRun::MessageStatus::Received:
      return QStringLiteral("reçu");
    case ConnectionTestRun::MessageStatus::OutOfOrder:
      return QStringLiteral("hors d'ordre");
    case ConnectionTestRun::MessageStatus::Corrupted:
      return QStringLiteral("corrompu");
    case ConnectionTestRun::MessageStatus::Lost:
      return QStringLiteral("perdu");
    // Pending, Unanswered and any unlisted value all give "sans réponse".
    case ConnectionTestRun::MessageStatus::Pending:
    case ConnectionTestRun::MessageStatus::Unanswered:
      break;
  }
  return QStringLiteral("sans réponse");
}
