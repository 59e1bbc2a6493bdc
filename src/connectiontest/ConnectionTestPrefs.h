#pragma once
// What the connection test window remembers between runs: its settings and
// the folder of the last CSV file. They live in the preferences file, in a
// section of their own ("ConnectionTest"), read when the window is first shown
// and written when a run starts or a file is saved; the program's other keys
// are left as they are. Older versions wrote the section "LinkTest": a key
// missing from "ConnectionTest" is read from there, and a save removes it, so
// that the file never holds two copies that disagree.
//
// User-interface thread only; a plain value.

#include <QString>

#include "ConnectionTestSettings.h"

class ConnectionTestPrefs {
 public:
  ConnectionTestSettings Settings;
  QString CsvFolder;

  // The values in the file; for each one missing or unreadable, its default
  // (ConnectionTestSettings' own); a value out of its range is brought into
  // it. No file name: all defaults.
  static ConnectionTestPrefs Load(const QString& fileName);
  // Writes every value in one replacement of the file. Raises EIniWriteError
  // (IniFile.h) when the file cannot be written.
  void Save(const QString& fileName) const;

  friend bool operator==(const ConnectionTestPrefs&, const ConnectionTestPrefs&) = default;
};
