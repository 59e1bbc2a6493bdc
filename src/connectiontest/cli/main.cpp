// orvalis-linktest: the connection test of Orvalis from the command line, for
// scripts and test racks. No window and no display: Qt Core only.
#include <QCoreApplication>

#include <unistd.h>

#include <cstdio>
#include <variant>

#include "ConnectionTestCliReport.h"
#include "ConnectionTestCommand.h"
#include "MidiServices.h"
#include "backends/SystemMidiServices.h"

namespace {

// Writes the UTF-8 bytes as they are and flushes at once, so a progress line on standard error and
// the report on standard output come out in the order they were written, even when both streams
// share one terminal.
void Print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::variant<ConnectionTestCliOptions, QString> parsed =
      ParseConnectionTestCliOptions(QCoreApplication::arguments());
  // A command line that cannot be read is the only case that adds the help hint; it ends with the
  // error status before any MIDI service exists.
  if (const QString* error = std::get_if<QString>(&parsed)) {
    Print(stderr, QStringLiteral("orvalis-linktest: %1\nTry 'orvalis-linktest --help' for more information.\n").arg(*error));
    return ConnectionTestError;
  }
  const ConnectionTestCliOptions& options = std::get<ConnectionTestCliOptions>(parsed);
  switch (options.What) {
    case ConnectionTestCliOptions::Action::Help:
      Print(stdout, ConnectionTestUsage());
      return ConnectionTestPassed;
    case ConnectionTestCliOptions::Action::Version:
      std::printf("orvalis-linktest %s\n", ORVALIS_VERSION);
      return ConnectionTestPassed;
    case ConnectionTestCliOptions::Action::List:
    case ConnectionTestCliOptions::Action::Run:
      break;
  }
  // The progress line redraws itself with a carriage return, so it is asked for only when standard
  // error is a terminal.
  const ConnectionTestConsole console{[](const QString& text) { Print(stdout, text); },
                                [](const QString& text) { Print(stderr, text); }, isatty(STDERR_FILENO) == 1};
  // The services go before the application object.
  const ScopedMidiServices services(CreateSystemMidiServices());
  // Help and Version have already returned, so only List and Run create the system MIDI services,
  // which live until main returns.
  if (options.What == ConnectionTestCliOptions::Action::List) return ListConnectionTestDevices(options, console);
  return RunConnectionTest(options, console);
}
