#pragma once
// What orvalis-linktest does once its command line is read: lists the
// devices, or opens the output and the input by their names, runs one
// connection test (ConnectionTestRun) through them in the event loop, and
// prints the report (ConnectionTestCliReport.h) on standard output; errors
// (each line starting "orvalis-linktest: "), and a progress line when asked,
// on standard error. Returns the exit status (ConnectionTestExit).
//
// Needs a QCoreApplication and the installed MIDI services; runs on the
// user-interface thread, the one of the event loop. The ports, the run and
// the timers are the call's own and are gone when it returns.

#include <QString>

#include <functional>

#include "ConnectionTestCliOptions.h"

// Where the command writes: standard output and standard error in the
// program, strings in tests.
struct ConnectionTestConsole {
  std::function<void(const QString&)> Out;
  std::function<void(const QString&)> Err;
  // Keep one line on Err up to date while the run goes (for a terminal).
  bool Progress = false;
};

int ListConnectionTestDevices(const ConnectionTestCliOptions& options, const ConnectionTestConsole& console);
int RunConnectionTest(const ConnectionTestCliOptions& options, const ConnectionTestConsole& console);
