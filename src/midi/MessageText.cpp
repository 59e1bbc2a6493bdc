#include "MessageText.h"

#include <QLocale>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "MidiBytes.h"
#include "MidiText.h"
#include "MidiType.h"

const std::array<const char*, 8> ChannelMessageNames = {
    "Note Off",       "Note On",           "Key Aftertouch", "Control Change",
    "Program Change", "Channel Aftertouch", "Pitch Bend",     "System Message",
};

const std::array<const char*, 16> SystemMessageNames = {
    "System Exclusive", "MTC Quarter Frame", "Song Position Pointer", "Song Select",
    "Undefined",        "Undefined",         "Tune Request",          "System Exclusive End",
    "Timing Clock",     "Undefined",         "Start",                 "Continue",
    "Stop",             "Undefined",         "Active Sensing",        "System Reset",
};

namespace {

// "[MIDI-In] - " + the bytes + " (" + name + ")".
QString ShortLine(std::initializer_list<uint8_t> bytes, const char* name) {
  QString line;
  line.reserve(48);
  line += QLatin1String("[MIDI-In] - ");
  AppendHexBytes(line, std::span<const uint8_t>(bytes.begin(), bytes.size()));
  line += QLatin1String(" (");
  line += QLatin1String(name);
  line += QLatin1Char(')');
  return line;
}

// The bytes of the message that the port sends: all of a system-exclusive
// string, as many as its status byte calls for of a short message (the port
// leaves out the rest), all of them when the first is no status byte (the
// port refuses those).
std::span<const uint8_t> MessageBytes(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes[0] == 0xF0) return bytes;
  const auto length = static_cast<size_t>(ShortMessageLength(bytes[0]));
  return length == 0 ? bytes : bytes.first(std::min(length, bytes.size()));
}

// The user's time separator: the character after the hours of the locale's
// short time format, a colon when there is none.
QChar TimeSeparator() {
  static const QChar separator = [] {
    const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    for (qsizetype i = 0; i + 1 < format.size(); ++i) {
      if ((format[i] == u'h' || format[i] == u'H') && format[i + 1] != format[i]) {
        const QChar next = format[i + 1];
        return next.isPunct() ? next : QChar(u':');
      }
    }
    return QChar(u':');
  }();
  return separator;
}

void AppendTwoDigits(QString& text, int value) {
  text += QLatin1Char(static_cast<char>('0' + value / 10));
  text += QLatin1Char(static_cast<char>('0' + value % 10));
}

}  // namespace

QString MidiInEventText(const TMyMidiEvent& Event) {
  const uint8_t status = Event.MidiMessage;
  const uint8_t d1 = Event.Data1;
  const uint8_t d2 = Event.Data2;
  if (status < 0x80) {
    // Not a status byte; the port does not deliver these, but a line must not
    // index the name tables with it.
    return ShortLine({status, d1, d2}, "Undefined");
  }
  const char* channelName = ChannelMessageNames[(status - 0x80) / 16];
  switch (status >> 4) {
    case 0x8:
    case 0x9:
    case 0xA:
    case 0xB:
    case 0xE:
      return ShortLine({status, d1, d2}, channelName);
    case 0xC:
    case 0xD:
      return ShortLine({status, d1}, channelName);
    default:
      break;
  }
  const char* systemName = SystemMessageNames[status & 0x0F];
  switch (status) {
    case 0xF0: {
      // Every byte up to the cap, each followed by a space; the length is the
      // whole message's.
      std::string hex;
      SysexToHexText(Event.Sysex.get(), Event.Sysex ? Event.SysexLength : 0, hex);
      return QStringLiteral("[MIDI-In] - %1 (Sysex - %2)")
          .arg(QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size())))
          .arg(Event.SysexLength);
    }
    case 0xF1:
    case 0xF3:
      return ShortLine({status, d1}, systemName);
    case 0xF2:
      return ShortLine({status, d1, d2}, systemName);
    default:
      return ShortLine({status}, systemName);
  }
}

QString MidiOut_MessageText(std::span<const uint8_t> Data, const QString& Refusal) {
  QString text = HexBytesText(MessageBytes(Data));
  if (!Refusal.isNull()) text += QStringLiteral(" (Non envoyé : %1)").arg(Refusal);
  return text;
}

QString MidiOutLineText(const QString& Text) { return QStringLiteral("[Midi-Out] - ") + Text; }

QString LogTimeStampText(const QTime& TimeOfDay) {
  const QChar sep = TimeSeparator();
  QString stamp;
  stamp.reserve(16);
  stamp += QLatin1Char('[');
  AppendTwoDigits(stamp, TimeOfDay.hour());
  stamp += sep;
  AppendTwoDigits(stamp, TimeOfDay.minute());
  stamp += sep;
  AppendTwoDigits(stamp, TimeOfDay.second());
  stamp += sep;
  const int ms = TimeOfDay.msec();
  stamp += QLatin1Char(static_cast<char>('0' + ms / 100));
  AppendTwoDigits(stamp, ms % 100);
  stamp += QLatin1String("] ");
  return stamp;
}

QTime TimeOfDayBefore(const QTime& now, uint64_t ageUs) {
  constexpr uint64_t kDayMs = 24ull * 3600 * 1000;
  const uint64_t ageMs = ageUs / 1000;
  return ageMs < kDayMs ? now.addMSecs(-static_cast<int>(ageMs)) : now;
}
