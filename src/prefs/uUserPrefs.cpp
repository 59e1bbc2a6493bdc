/*
 * Keeps the program's preferences in an INI file through TIniFile and hands them to the main
 * window. Every number goes through one local parser, so a malformed or out-of-range entry falls
 * back to its default; booleans and bytes are read as integers. Prefs_Load fills the globals
 * LogMaxEvents and UserPrefs and then runs the hook that the main window registered with
 * Prefs_SetMainWindowHook. Prefs_Save runs a write test first, then collects every key between
 * BeginUpdate and UpdateFile. Each bulk-send preset has its own section, named by PresetSection.
 */
#include "uUserPrefs.h"

#include "IniFile.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

TUserPrefs UserPrefs;
QString PrefsFileName;
std::int32_t LogMaxEvents = 0;

namespace {

const QString kTest = QStringLiteral("Test");
const QString kLog = QStringLiteral("Log");
const QString kMidiDevice = QStringLiteral("MidiDevice");

// The index is padded to two digits: 3 gives ToolsSendBulkPreset03 and 12 gives
// ToolsSendBulkPreset12.
QString PresetSection(int index) { return QString::asprintf("ToolsSendBulkPreset%.2d", index); }

// Signed decimal, or hexadecimal after "0x"/"0X" (three characters or more)
// or "$". Hexadecimal of up to eight digits is taken as 32 bits, as written by
// a 32-bit program; anything else out of range or malformed gives nothing.
bool ParseInteger(const QString& text, std::int32_t& result) {
  bool ok = false;
  // Two characters are not enough for the hex branch, so "0x" falls through to the decimal branch
  // and fails there. A lone "$" leaves no digits and returns false.
  if ((text.size() >= 3 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))) ||
      text.startsWith('$')) {
    const QString digits = text.mid(text.startsWith('$') ? 1 : 2);
    if (digits.isEmpty() || digits.size() > 8) return false;
    // Only 0-9 and a-f in either case pass, so a sign or a blank among the digits is refused
    // before toUInt sees it.
    for (QChar c : digits)
      if (!c.isDigit() && !(c.toLower() >= 'a' && c.toLower() <= 'f')) return false;
    const std::uint32_t value = digits.toUInt(&ok, 16);
    // The unsigned value is reinterpreted, not range-checked. "0xFFFFFFFF" becomes -1 and "$80"
    // becomes 128.
    if (ok) result = static_cast<std::int32_t>(value);
    return ok;
  }
  for (QChar c : text)  // toInt would also accept surrounding blanks
    if (c.isSpace()) return false;
  // A decimal number outside the int range fails here: "2147483648" gives false and leaves result
  // unchanged.
  const int value = text.toInt(&ok, 10);
  if (ok) result = value;
  return ok;
}

std::int32_t ReadInteger(const TIniFile& ini, const QString& section, const QString& key, std::int32_t defaultValue) {
  std::int32_t value = defaultValue;
  // A missing key reads as empty text, which does not parse, so the caller's default is returned.
  return ParseInteger(ini.ReadString(section, key, QString()), value) ? value : defaultValue;
}

bool ReadBool(const TIniFile& ini, const QString& section, const QString& key, bool defaultValue) {
  // Any integer other than 0 counts as true, so "2" or "-1" read as true. Text that does not parse
  // gives the default.
  return ReadInteger(ini, section, key, defaultValue ? 1 : 0) != 0;
}

std::uint8_t ReadByte(const TIniFile& ini, const QString& section, const QString& key, std::uint8_t defaultValue) {
  // Only the low eight bits are kept: 300 becomes 44 and -1 becomes 255.
  return static_cast<std::uint8_t>(ReadInteger(ini, section, key, defaultValue) & 0xFF);
}

void WriteInteger(TIniFile& ini, const QString& section, const QString& key, std::int32_t value) {
  ini.WriteString(section, key, QString::number(value));
}

void WriteBool(TIniFile& ini, const QString& section, const QString& key, bool value) {
  ini.WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Fills one preset from a section. Each key has its own default for when it is missing or
// unreadable: Data0 ranges over 1..16, Data1 and Data2 over 0..127, Data1Loop and Data2Loop are
// on, and LoopDelay is 100.
TSendBulkPreset ReadPreset(const TIniFile& ini, const QString& s) {
  TSendBulkPreset p;
  p.MidiOutDevName = ini.ReadString(s, QStringLiteral("MidiOutDevName"), QString());
  p.Data0Loop = ReadBool(ini, s, QStringLiteral("Data0Loop"), false);
  p.Data1Loop = ReadBool(ini, s, QStringLiteral("Data1Loop"), true);
  p.Data2Loop = ReadBool(ini, s, QStringLiteral("Data2Loop"), true);
  p.LoopInfinite = ReadBool(ini, s, QStringLiteral("LoopInfinite"), false);
  p.Data0Min = ReadByte(ini, s, QStringLiteral("Data0Min"), 1);
  p.Data0Max = ReadByte(ini, s, QStringLiteral("Data0Max"), 16);
  p.Data1Min = ReadByte(ini, s, QStringLiteral("Data1Min"), 0);
  p.Data1Max = ReadByte(ini, s, QStringLiteral("Data1Max"), 127);
  p.Data2Min = ReadByte(ini, s, QStringLiteral("Data2Min"), 0);
  p.Data2Max = ReadByte(ini, s, QStringLiteral("Data2Max"), 127);
  p.LoopDelay = ReadInteger(ini, s, QStringLiteral("LoopDelay"), 100);
  p.EventTypeIndex = ReadInteger(ini, s, QStringLiteral("EventTypeIndex"), 0);
  return p;
}

// Writes exactly the keys that ReadPreset reads, with booleans as 1 or 0 and bytes as decimal
// numbers, so a saved preset reads back unchanged.
void WritePreset(TIniFile& ini, const QString& s, const TSendBulkPreset& p) {
  ini.WriteString(s, QStringLiteral("MidiOutDevName"), p.MidiOutDevName);
  WriteBool(ini, s, QStringLiteral("Data0Loop"), p.Data0Loop);
  WriteBool(ini, s, QStringLiteral("Data1Loop"), p.Data1Loop);
  WriteBool(ini, s, QStringLiteral("Data2Loop"), p.Data2Loop);
  WriteBool(ini, s, QStringLiteral("LoopInfinite"), p.LoopInfinite);
  WriteInteger(ini, s, QStringLiteral("Data0Min"), p.Data0Min);
  WriteInteger(ini, s, QStringLiteral("Data0Max"), p.Data0Max);
  WriteInteger(ini, s, QStringLiteral("Data1Min"), p.Data1Min);
  WriteInteger(ini, s, QStringLiteral("Data1Max"), p.Data1Max);
  WriteInteger(ini, s, QStringLiteral("Data2Min"), p.Data2Min);
  WriteInteger(ini, s, QStringLiteral("Data2Max"), p.Data2Max);
  WriteInteger(ini, s, QStringLiteral("LoopDelay"), p.LoopDelay);
  WriteInteger(ini, s, QStringLiteral("EventTypeIndex"), p.EventTypeIndex);
}

// The blocker silences the list's signals only until it goes out of scope, so setCurrentIndex does
// not reach any change handler.
void SelectName(QComboBox* list, const QString& name) {
  if (!list || name.isEmpty()) return;
  const int index = list->findText(name, Qt::MatchFixedString);  // whole text, any letter case
  if (index < 0) return;
  const QSignalBlocker quiet(list);
  list->setCurrentIndex(index);
}

}  // namespace

QString Prefs_FileNameFor(const QString& exePath, const QString& fallbackFolder,
                          const QString& installedBinDir) {
  const QFileInfo exe(exePath);
  // An installed copy is recognised by comparing canonical paths, so a symbolic link to the
  // install folder or a path containing ".." still matches.
  const bool installed =
      !installedBinDir.isEmpty() &&
      QFileInfo(exe.absolutePath()).canonicalFilePath() == QFileInfo(installedBinDir).canonicalFilePath();
  const QString suffix = exe.suffix();
  // suffix() is the text after the last dot, so "/opt/x/app.bin" gives "/opt/x/app.ini" and an
  // executable without an extension gives "app.ini".
  const QString base = suffix.isEmpty() ? exe.filePath() : exe.filePath().chopped(suffix.size() + 1);
  const QString beside = base + QStringLiteral(".ini");
  const QFileInfo folder(exe.absolutePath());
  // A file that already exists beside the executable is kept even when its folder has become
  // read-only.
  if (!installed && (QFileInfo::exists(beside) || (folder.isDir() && folder.isWritable()))) return beside;
  // The return value of mkpath is not checked, so the path is returned even if the folder could
  // not be created.
  QDir().mkpath(fallbackFolder);
  return QDir(fallbackFolder).filePath(QStringLiteral("orvalis.ini"));
}

QString Prefs_DefaultFileName() {
  return Prefs_FileNameFor(QCoreApplication::applicationFilePath(),
                           QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                           QStringLiteral(ORVALIS_INSTALL_BINDIR));
}

// Only EIniWriteError is turned into false; any other exception passes through to the caller.
bool Prefs_WriteTest(const QString& fileName) {
  try {
    TIniFile ini(fileName);
    ini.WriteString(kTest, QStringLiteral("WriteTest"), QStringLiteral("1"), true);
    return true;
  } catch (const EIniWriteError&) {
    return false;
  }
}

bool Prefs_FileIsReadOnly(const QString& fileName) {
  const QByteArray path = QFile::encodeName(fileName);
  struct stat info {};
  // A missing path or one that is not a regular file counts as not read-only, so a first save
  // still creates the file.
  if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // With the rights the program writes with (its effective user).
  if (::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) == 0) return false;
  // EROFS is the disk's state, not the file's; EACCES its mode, EPERM an
  // immutable flag.
  return errno == EACCES || errno == EPERM;
}

// The braces end the TIniFile's lifetime before the main-window hook runs. PresetIndex is left
// untouched, and a missing LogItemMax gives 400.
void Prefs_Load(const QString& fileName) {
  {
    const TIniFile ini(fileName);
    LogMaxEvents = ReadInteger(ini, kLog, QStringLiteral("LogItemMax"), 400);
    UserPrefs.MidiInDevName = ini.ReadString(kMidiDevice, QStringLiteral("MidiInDevName"), QString());
    UserPrefs.MidiOutDevName = ini.ReadString(kMidiDevice, QStringLiteral("MidiOutDevName"), QString());
    for (int i = 0; i < SendBulkPresetCount; ++i) UserPrefs.SendBulkPresets[i] = ReadPreset(ini, PresetSection(i));
  }
  Prefs_ApplyToMainWindow();
}

bool Prefs_Save(const QString& fileName) {
  // The test runs before anything is buffered, and it writes its own [Test] marker into the file
  // even when the save itself changes nothing.
  const bool writable = Prefs_WriteTest(fileName);
  // All keys go to the disk in one replacement of the file: a failure (disk
  // full, folder turned read-only) leaves the previous file as it was rather
  // than half old and half new values.
  TIniFile ini(fileName);
  ini.BeginUpdate();
  WriteInteger(ini, kLog, QStringLiteral("LogItemMax"), LogMaxEvents);
  ini.WriteString(kMidiDevice, QStringLiteral("MidiInDevName"), UserPrefs.MidiInDevName);
  ini.WriteString(kMidiDevice, QStringLiteral("MidiOutDevName"), UserPrefs.MidiOutDevName);
  for (int i = 0; i < SendBulkPresetCount; ++i) WritePreset(ini, PresetSection(i), UserPrefs.SendBulkPresets[i]);
  // A file that cannot be written loses nothing if it holds these values.
  if (!writable) return !ini.Changed();
  // This is the single write of all buffered keys; per the header, a failure here raises
  // EIniWriteError.
  ini.UpdateFile();
  return true;
}

void Prefs_ApplyToWidgets(QSpinBox* seLogMaxEvents, QComboBox* cbMIDIIn, QComboBox* cbMIDIOut) {
  if (seLogMaxEvents) {
    try {
      const QSignalBlocker quiet(seLogMaxEvents);
      seLogMaxEvents->setValue(LogMaxEvents);
      // setValue clamps to the box's range, so reading it back limits LogMaxEvents to that range:
      // with a range of 10..5000, a stored 0 becomes 10.
      LogMaxEvents = seLogMaxEvents->value();
    } catch (...) {
    }
  }
  try {
    SelectName(cbMIDIIn, UserPrefs.MidiInDevName);
  } catch (...) {
  }
  try {
    SelectName(cbMIDIOut, UserPrefs.MidiOutDevName);
  } catch (...) {
  }
}

namespace {

// A function-local static creates the one hook on first use, whatever order globals are
// initialised in.
std::function<void()>& MainWindowHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

void Prefs_SetMainWindowHook(std::function<void()> hook) { MainWindowHook() = std::move(hook); }

void Prefs_ApplyToMainWindow() {
  // With no hook registered, loading changes only the globals.
  if (MainWindowHook()) MainWindowHook()();
}

TSendBulkPreset* Prefs_CurrentPreset() {
  // An index of -1 or SendBulkPresetCount gives null, so callers have to check the result.
  if (UserPrefs.PresetIndex < 0 || UserPrefs.PresetIndex >= SendBulkPresetCount) return nullptr;
  return &UserPrefs.SendBulkPresets[static_cast<size_t>(UserPrefs.PresetIndex)];
}
