/*
 * Loads and saves the connection test settings as integer strings in the preferences file, reading
 * each key from the current section with the old section as fallback. Load starts from default
 * settings and replaces each one whose text parses as an integer, then clamps the whole set. Save
 * writes every key, drops the old section and commits the file in one update.
 */
#include "ConnectionTestPrefs.h"

#include "IniFile.h"

namespace {

const QString kSection = QStringLiteral("ConnectionTest");
// The section's name in older versions: read for the keys that the section
// lacks, removed when the preferences are saved.
const QString kOldSection = QStringLiteral("LinkTest");
const QString kMessageKind = QStringLiteral("MessageKind");
const QString kSysexLength = QStringLiteral("SysexLength");
const QString kMessageCount = QStringLiteral("MessageCount");
const QString kRate = QStringLiteral("MessagesPerSecond");
const QString kOneInFlight = QStringLiteral("OneInFlight");
const QString kTimeoutMs = QStringLiteral("TimeoutMs");
const QString kWarmUp = QStringLiteral("WarmUp");
const QString kRandomMoments = QStringLiteral("RandomMoments");
const QString kCsvFolder = QStringLiteral("CsvFolder");

QString Read(const TIniFile& ini, const QString& key) {
  // This is an empty string when neither section has the key, which ReadInt then treats as
  // unreadable.
  return ini.ReadString(kSection, key, ini.ReadString(kOldSection, key, QString()));
}

int ReadInt(const TIniFile& ini, const QString& key, int fallback) {
  bool ok = false;
  const int value = Read(ini, key).toInt(&ok);
  // Text that is not a whole number, such as "abc" or an empty string, leaves the fallback in
  // place.
  return ok ? value : fallback;
}

}  // namespace

ConnectionTestPrefs ConnectionTestPrefs::Load(const QString& fileName) {
  ConnectionTestPrefs prefs;
  if (fileName.isEmpty()) return prefs;
  const TIniFile ini(fileName);
  ConnectionTestSettings& s = prefs.Settings;
  const int kind = ReadInt(ini, kMessageKind, static_cast<int>(s.Kind));
  // A number outside the enum keeps the default kind rather than being cast to a value the enum
  // does not name.
  if (kind >= 0 && kind <= static_cast<int>(ConnectionTestMessageKind::Sysex)) {
    s.Kind = static_cast<ConnectionTestMessageKind>(kind);
  }
  s.SysexLength = ReadInt(ini, kSysexLength, s.SysexLength);
  s.Count = ReadInt(ini, kMessageCount, s.Count);
  s.RatePerSecond = ReadInt(ini, kRate, s.RatePerSecond);
  // Any nonzero integer reads as true, while Save writes only 1 or 0.
  s.OneInFlight = ReadInt(ini, kOneInFlight, s.OneInFlight ? 1 : 0) != 0;
  s.TimeoutMs = ReadInt(ini, kTimeoutMs, s.TimeoutMs);
  s.WarmUp = ReadInt(ini, kWarmUp, s.WarmUp);
  s.RandomMoments = ReadInt(ini, kRandomMoments, s.RandomMoments ? 1 : 0) != 0;
  // Clamping runs after every read so that each value ends inside its range, whatever the file
  // held.
  s = s.Clamped();
  prefs.CsvFolder = Read(ini, kCsvFolder);
  return prefs;
}

void ConnectionTestPrefs::Save(const QString& fileName) const {
  TIniFile ini(fileName);
  ini.BeginUpdate();
  ini.WriteString(kSection, kMessageKind, QString::number(static_cast<int>(Settings.Kind)));
  ini.WriteString(kSection, kSysexLength, QString::number(Settings.SysexLength));
  ini.WriteString(kSection, kMessageCount, QString::number(Settings.Count));
  ini.WriteString(kSection, kRate, QString::number(Settings.RatePerSecond));
  ini.WriteString(kSection, kOneInFlight, Settings.OneInFlight ? QStringLiteral("1") : QStringLiteral("0"));
  ini.WriteString(kSection, kTimeoutMs, QString::number(Settings.TimeoutMs));
  ini.WriteString(kSection, kWarmUp, QString::number(Settings.WarmUp));
  ini.WriteString(kSection, kRandomMoments, Settings.RandomMoments ? QStringLiteral("1") : QStringLiteral("0"));
  ini.WriteString(kSection, kCsvFolder, CsvFolder);
  // The old section is erased after the new one is written, so a value read from it now lives only
  // in the new section.
  ini.EraseSection(kOldSection);
  ini.UpdateFile();
}
