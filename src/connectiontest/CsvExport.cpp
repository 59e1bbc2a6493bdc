/*
 * Turns a finished connection test run into CSV bytes and can write them to a file.
 * ConnectionTestCsv builds the text in memory: a settings comment line from SettingsLine, whose
 * device names pass through SettingValue, then the header, then one row per record in the run's
 * order. SaveConnectionTestCsv only hands that text to WriteWholeFile. Every time is shifted to
 * the run's start.
 */
#include "CsvExport.h"

#include "ConnectionTestRun.h"
#include "ConnectionTestTexts.h"
#include "WholeFile.h"

namespace {

// A device's name as a value of the first line: its separators and line ends
// would cut the line, so they are replaced.
QByteArray SettingValue(const QString& text) {
  QString value = text;
  // Example: a device named "A;B" becomes "A B", so the first line still splits on ';' into the
  // same fields.
  for (QChar c : {QChar(';'), QChar('\n'), QChar('\r')}) value.replace(c, QChar(' '));
  return value.toUtf8();
}

QByteArray SettingsLine(const ConnectionTestSettings& s, const ConnectionTestRoute& route) {
  const char* kind = s.Kind == ConnectionTestMessageKind::ControlChange ? "cc"
                     : s.Kind == ConnectionTestMessageKind::Sysex       ? "sysex"
                                                                        : "note";
  QByteArray line = "# sortie=" + SettingValue(route.Output) + ";entree=" + SettingValue(route.Input) + ";type=" + kind;
  // The SysEx length is written only for SysEx runs; note and cc lines go straight from type to
  // messages.
  if (s.Kind == ConnectionTestMessageKind::Sysex) line += ";longueur_sysex=" + QByteArray::number(s.SysexLength);
  line += ";messages=" + QByteArray::number(s.Count);
  // rythme holds either the word un_a_la_fois or the rate, never both.
  line += ";rythme=" + (s.OneInFlight ? QByteArray("un_a_la_fois") : QByteArray::number(s.RatePerSecond));
  line += s.RandomMoments ? ";moments=aleatoires" : ";moments=reguliers";
  line += ";attente_ms=" + QByteArray::number(s.TimeoutMs);
  line += ";demarrage=" + QByteArray::number(s.WarmUp);
  return line + '\n';
}

}  // namespace

QByteArray ConnectionTestCsv(const ConnectionTestRun& run, const ConnectionTestRoute& route) {
  const auto& records = run.Records();
  QByteArray csv;
  // Room for about 40 bytes a row plus the settings line and header; only a size hint, the array
  // still grows past it.
  csv.reserve(static_cast<qsizetype>(records.size()) * 40 + 256);
  csv += SettingsLine(run.Settings(), route);
  csv += "numero,envoi_us,reception_us,latence_us,etat\n";
  const uint64_t start = run.StartUs();
  // Times before the start clamp to 0 instead of wrapping around as unsigned values; with start
  // 1000, SentUs 1500 gives 500.
  const auto since = [start](uint64_t us) { return us > start ? us - start : 0; };
  for (size_t i = 0; i < records.size(); ++i) {
    const ConnectionTestRun::Record& r = records[i];
    csv += QByteArray::number(static_cast<qulonglong>(i + 1));
    csv += ',';
    csv += QByteArray::number(static_cast<qulonglong>(since(r.SentUs)));
    csv += ',';
    const bool answered = r.Status == ConnectionTestRun::MessageStatus::Received ||
                          r.Status == ConnectionTestRun::MessageStatus::OutOfOrder;
    // An unanswered row writes only the separator of the empty reception field here, so with the
    // next comma it reads "7,500,,," then the status, still five fields.
    if (answered) {
      csv += QByteArray::number(static_cast<qulonglong>(since(r.ReceivedUs)));
      csv += ',';
      // Latency is ReceivedUs minus SentUs, clamped to 0; with start 1000, SentUs 1500 and
      // ReceivedUs 2700 the row reads 500,1700,1200.
      csv += QByteArray::number(static_cast<qulonglong>(r.ReceivedUs > r.SentUs ? r.ReceivedUs - r.SentUs : 0));
    } else {
      csv += ',';
    }
    csv += ',';
    csv += MessageStatusText(r.Status).toUtf8();
    csv += '\n';
  }
  return csv;
}

QString SaveConnectionTestCsv(const ConnectionTestRun& run, const ConnectionTestRoute& route, const QString& path) {
  return WriteWholeFile(path, ConnectionTestCsv(run, route));
}
