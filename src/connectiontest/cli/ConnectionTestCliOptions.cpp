/*
 * Reads orvalis-linktest's command line into ConnectionTestCliOptions, or returns the first
 * problem found as a sentence, and holds the --help text. ParseConnectionTestCliOptions declares
 * every option on a QCommandLineParser, then decides in a fixed order: parse errors, stray
 * arguments, --help, --version, --list, the device names, then the test settings, the seed and the
 * CSV path. Settings start from ConnectionTestSettings' defaults and each given option overwrites
 * one field; whole numbers go through Decimal, which checks digits and range.
 */
#include "ConnectionTestCliOptions.h"

#include <QCommandLineParser>

#include <limits>

namespace {

// A plain decimal (digits only) from `lowest` to `highest`; none otherwise.
std::optional<uint64_t> Decimal(const QString& text, uint64_t lowest, uint64_t highest) {
  // 20 characters is the length of the largest uint64 value, so longer text cannot fit;
  // toULongLong's ok flag still catches 20-digit values past the maximum.
  if (text.isEmpty() || text.size() > 20) return std::nullopt;
  for (const QChar c : text) {
    // Digits only: signs, spaces and decimal points are refused; leading zeros pass, so "007"
    // reads as 7.
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  bool ok = false;
  const qulonglong value = text.toULongLong(&ok);
  if (!ok || value < lowest || value > highest) return std::nullopt;
  return value;
}

QString RangeError(const QString& option, int lowest, int highest, const QString& given) {
  return QStringLiteral("--%1 takes a whole number from %2 to %3, not \"%4\"")
      .arg(option)
      .arg(lowest)
      .arg(highest)
      .arg(given);
}

}  // namespace

std::variant<ConnectionTestCliOptions, QString> ParseConnectionTestCliOptions(const QStringList& arguments) {
  QCommandLineParser parser;
  // With word options read as long options, "-list" means the same as "--list".
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const auto flag = [&](const char* name) { parser.addOption(QCommandLineOption(QString::fromLatin1(name))); };
  const auto valued = [&](const char* name, const char* valueName) {
    parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(valueName)));
  };
  // One option with two names; isSet("help") is true for -h and --help alike.
  parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
  flag("version");
  flag("list");
  flag("json");
  valued("out", "name");
  valued("in", "name");
  valued("kind", "kind");
  valued("sysex-length", "bytes");
  valued("count", "messages");
  valued("rate", "per-second");
  flag("one-at-a-time");
  flag("even");
  valued("seed", "number");
  valued("timeout", "ms");
  valued("warmup", "answers");
  valued("csv", "file");

  // Unknown options and valued options without a value end here with the parser's own sentence,
  // before help or version are looked at.
  if (!parser.parse(arguments)) return parser.errorText();
  if (!parser.positionalArguments().isEmpty()) {
    return QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
  }

  ConnectionTestCliOptions options;
  // Help wins over anything else given, and version over everything but help, as long as the line
  // parsed.
  if (parser.isSet(QStringLiteral("help"))) {
    options.What = ConnectionTestCliOptions::Action::Help;
    return options;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    options.What = ConnectionTestCliOptions::Action::Version;
    return options;
  }
  options.Json = parser.isSet(QStringLiteral("json"));
  const QStringList runOptions = {QStringLiteral("out"),     QStringLiteral("in"),      QStringLiteral("kind"),
                                  QStringLiteral("sysex-length"), QStringLiteral("count"), QStringLiteral("rate"),
                                  QStringLiteral("one-at-a-time"), QStringLiteral("even"), QStringLiteral("seed"),
                                  QStringLiteral("timeout"), QStringLiteral("warmup"),  QStringLiteral("csv")};
  // --list goes only with --json; any option of a test is refused, not ignored.
  if (parser.isSet(QStringLiteral("list"))) {
    for (const QString& name : runOptions) {
      if (parser.isSet(name)) return QStringLiteral("--list does not go with --%1").arg(name);
    }
    options.What = ConnectionTestCliOptions::Action::List;
    return options;
  }

  options.Output = parser.value(QStringLiteral("out"));
  options.Input = parser.value(QStringLiteral("in"));
  // Both names must be given before their contents are checked; "--out X" alone fails here.
  if (!parser.isSet(QStringLiteral("out")) || !parser.isSet(QStringLiteral("in"))) {
    return QStringLiteral("a test needs --out NAME and --in NAME (--list shows the names)");
  }
  // Given but empty, as with --out "": when both are empty the message names --out.
  if (options.Output.isEmpty() || options.Input.isEmpty()) {
    return QStringLiteral("--%1 needs a device name (--list shows the names)")
        .arg(options.Output.isEmpty() ? QStringLiteral("out") : QStringLiteral("in"));
  }

  ConnectionTestSettings& s = options.Settings;
  if (parser.isSet(QStringLiteral("kind"))) {
    const QString kind = parser.value(QStringLiteral("kind"));
    if (kind == QLatin1String("note")) {
      s.Kind = ConnectionTestMessageKind::NoteOnOff;
    } else if (kind == QLatin1String("cc")) {
      s.Kind = ConnectionTestMessageKind::ControlChange;
    } else if (kind == QLatin1String("sysex")) {
      s.Kind = ConnectionTestMessageKind::Sysex;
    } else {
      return QStringLiteral("--kind is note, cc or sysex, not \"%1\"").arg(kind);
    }
  }

  // Each whole-number option into its field, within its range.
  struct Whole {
    const char* name;
    int lowest;
    int highest;
    int* field;
  };
  // Bounds come from ConnectionTestSettings, except warm-up, whose lowest is 0; each value fits
  // the int field because its highest is an int.
  const Whole wholes[] = {
      {"sysex-length", ConnectionTestSettings::MinSysexLength, ConnectionTestSettings::MaxSysexLength, &s.SysexLength},
      {"count", ConnectionTestSettings::MinCount, ConnectionTestSettings::MaxCount, &s.Count},
      {"rate", ConnectionTestSettings::MinRate, ConnectionTestSettings::MaxRate, &s.RatePerSecond},
      {"timeout", ConnectionTestSettings::MinTimeoutMs, ConnectionTestSettings::MaxTimeoutMs, &s.TimeoutMs},
      {"warmup", 0, ConnectionTestSettings::MaxWarmUp, &s.WarmUp},
  };
  // Checked in table order and the first bad value returns, so "--count 0 --rate 0" reports
  // --count.
  for (const Whole& whole : wholes) {
    const QString name = QString::fromLatin1(whole.name);
    if (!parser.isSet(name)) continue;
    const QString text = parser.value(name);
    const auto value = Decimal(text, static_cast<uint64_t>(whole.lowest), static_cast<uint64_t>(whole.highest));
    if (!value) return RangeError(name, whole.lowest, whole.highest, text);
    *whole.field = static_cast<int>(*value);
  }
  // Checked after the range loop, so "--sysex-length 3 --kind note" reports the range first;
  // without --kind, the default kind decides.
  if (parser.isSet(QStringLiteral("sysex-length")) && s.Kind != ConnectionTestMessageKind::Sysex) {
    return QStringLiteral("--sysex-length goes with --kind sysex");
  }
  s.OneInFlight = parser.isSet(QStringLiteral("one-at-a-time"));
  // isSet sees only an explicit --rate, so the default rate left in the settings does not conflict
  // with --one-at-a-time.
  if (s.OneInFlight && parser.isSet(QStringLiteral("rate"))) {
    return QStringLiteral("--rate and --one-at-a-time do not go together");
  }
  // Random moments unless --even is given.
  s.RandomMoments = !parser.isSet(QStringLiteral("even"));

  if (parser.isSet(QStringLiteral("seed"))) {
    const QString text = parser.value(QStringLiteral("seed"));
    // The full uint64 range is accepted; without --seed, Seed stays empty.
    options.Seed = Decimal(text, 0, std::numeric_limits<uint64_t>::max());
    if (!options.Seed) return QStringLiteral("--seed takes a whole number from 0 to 18446744073709551615, not \"%1\"").arg(text);
  }
  if (parser.isSet(QStringLiteral("csv"))) {
    options.CsvPath = parser.value(QStringLiteral("csv"));
    // An explicit --csv "" is refused; leaving --csv out keeps CsvPath empty, which means no CSV.
    if (options.CsvPath.isEmpty()) return QStringLiteral("--csv needs a file name");
  }
  return options;
}

// The ranges and defaults in this text are written out here, not read from ConnectionTestSettings,
// so they change only by editing it.
QString ConnectionTestUsage() {
  return QStringLiteral(
      "Usage: orvalis-linktest --list [--json]\n"
      "       orvalis-linktest --out NAME --in NAME [options]\n"
      "\n"
      "Sends numbered MIDI messages to the output NAME, expects each one back on\n"
      "the input NAME (a cable, a MIDI thru, an echoing program), and reports what\n"
      "came back and the round-trip latency.\n"
      "\n"
      "  --list                 list the MIDI outputs and inputs, named as in Orvalis\n"
      "  --out NAME             the output the messages leave by\n"
      "  --in NAME              the input they come back on\n"
      "  --kind KIND            note (Note On / Note Off, the default), cc (Control\n"
      "                         Change) or sysex\n"
      "  --sysex-length N       bytes of each SysEx, F0 and F7 included (6 to 65000;\n"
      "                         128)\n"
      "  --count N              messages to send (1 to 1000000; 1000)\n"
      "  --rate N               messages per second (1 to 10000; 100)\n"
      "  --one-at-a-time        send each message once the one before came back or\n"
      "                         was given up, instead of at a rate\n"
      "  --even                 send at even intervals (by default each message\n"
      "                         leaves at a random moment of its share of the pace)\n"
      "  --seed N               the random moments of an earlier run, again\n"
      "  --timeout MS           how long to wait for each answer (1 to 60000; 1000)\n"
      "  --warmup N             first answers left out of the latency figures (still\n"
      "                         counted as received; 0 to 100000; 10)\n"
      "  --csv FILE             also write every message's figures to FILE\n"
      "  --json                 print one JSON object instead of text\n"
      "  -h, --help             print this help\n"
      "  --version              print the version\n"
      "\n"
      "Latencies are in milliseconds (microseconds in JSON), from the moment a\n"
      "message left the output to the moment the input's driver received it.\n"
      "\n"
      "Exit status: 0 when every message came back intact and in order; 1 when a\n"
      "message was lost, changed, doubled or came out of order; 2 for a bad\n"
      "argument, a device that cannot be opened or goes away, or a file that\n"
      "cannot be written.\n");
}
