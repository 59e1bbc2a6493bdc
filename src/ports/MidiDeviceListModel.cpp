/*
 * Serves one flat list of device entries to Qt views: each row shows its name, and a row marked
 * awaited is drawn italic and grey with the fixed hint as its tooltip. Entries change only through
 * SetEntries, which resets the whole model, and RemoveEntry, which removes one row, so views
 * always get the begin and end notices around each change.
 */
#include "MidiDeviceListModel.h"

#include <QColor>
#include <QFont>

const QString TMidiDeviceListModel::AwaitedEntryHint =
    QStringLiteral("Périphérique déconnecté, en attente de son retour");

TMidiDeviceListModel::TMidiDeviceListModel(QObject* parent) : QAbstractListModel(parent) {}

int TMidiDeviceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FEntries.size());
}

QVariant TMidiDeviceListModel::data(const QModelIndex& index, int role) const {
  // A row outside the entries gives an empty QVariant, so a stale index never reads past the
  // vector.
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const Entry& entry = FEntries[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
      return entry.Name;
    case Qt::FontRole:
      if (entry.Awaited) {
        QFont italic;
        italic.setItalic(true);
        return italic;
      }
      return {};
    case Qt::ForegroundRole:
      return entry.Awaited ? QVariant(QColor(0x80, 0x80, 0x80)) : QVariant();
    case Qt::ToolTipRole:
      return entry.Awaited ? QVariant(AwaitedEntryHint) : QVariant();
    default:
      return {};
  }
}

void TMidiDeviceListModel::SetEntries(std::vector<Entry> entries) {
  // Equal lists send no reset, so views keep their state when the same entries are set again.
  if (entries == FEntries) return;
  beginResetModel();
  FEntries = std::move(entries);
  endResetModel();
}

void TMidiDeviceListModel::RemoveEntry(int row) {
  if (row < 0 || row >= rowCount()) return;
  beginRemoveRows(QModelIndex(), row, row);
  FEntries.erase(FEntries.begin() + row);
  endRemoveRows();
}

// A linear scan that returns the first match, so with duplicate names the earlier row wins.
int TMidiDeviceListModel::RowOf(const QString& name) const {
  for (size_t i = 0; i < FEntries.size(); ++i) {
    if (FEntries[i].Name == name) return static_cast<int>(i);
  }
  return -1;
}

bool TMidiDeviceListModel::IsAwaitedEntry(int row) const {
  return row >= 0 && row < rowCount() && FEntries[static_cast<size_t>(row)].Awaited;
}
