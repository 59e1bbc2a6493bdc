/*
 * Gets the MIDI device names from MidiDevices.h as Qt strings and formats them for the command
 * line: a text list, a one-line JSON object, and the message for a name that matches none.
 */
#include "ConnectionTestCliDevices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>
#include <vector>

#include "MidiDevices.h"

namespace {

QString Indented(const QStringList& names) {
  QString text;
  // An empty list gives empty text, so "Outputs:" is followed directly by "Inputs:".
  for (const QString& name : names) text += QStringLiteral("  ") + name + QLatin1Char('\n');
  return text;
}

}  // namespace

QStringList ConnectionTestDeviceNames(ConnectionTestPort port) {
  const std::vector<std::string> names =
      port == ConnectionTestPort::Output ? MidiOutDeviceNames() : MidiInDeviceNames();
  QStringList list;
  // fromStdString reads each name as UTF-8.
  for (const std::string& name : names) list << QString::fromStdString(name);
  return list;
}

QString ConnectionTestDeviceListText(const QStringList& outputs, const QStringList& inputs) {
  return QStringLiteral("Outputs:\n") + Indented(outputs) + QStringLiteral("Inputs:\n") + Indented(inputs);
}

QString ConnectionTestDeviceListJson(const QStringList& outputs, const QStringList& inputs) {
  const QJsonObject list{{QStringLiteral("outputs"), QJsonArray::fromStringList(outputs)},
                         {QStringLiteral("inputs"), QJsonArray::fromStringList(inputs)}};
  // Compact JSON has no line end, so one is added to end the line like the text form.
  return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) + QLatin1Char('\n');
}

QString UnknownDeviceText(ConnectionTestPort port, const QString& name, const QStringList& names) {
  const bool output = port == ConnectionTestPort::Output;
  const QString start = QStringLiteral("no %1 is named \"%2\"; ").arg(output ? QStringLiteral("output") : QStringLiteral("input"), name);
  if (names.isEmpty()) return start + (output ? QStringLiteral("there are no outputs\n") : QStringLiteral("there are no inputs\n"));
  // The names listed are the ones passed in, so the caller's list decides what is offered.
  return start + (output ? QStringLiteral("the outputs are:\n") : QStringLiteral("the inputs are:\n")) + Indented(names);
}
