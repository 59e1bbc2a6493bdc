#pragma once
// One device list (the inputs or the outputs) as every window's list shows it:
// the system's devices by name, and the device that a port awaits, marked
// (italic, grey, with a hint), where it was.
//
// User-interface thread only. Owned by the port manager; the windows' lists
// show it (QComboBox::setModel) and never change it.

#include <QAbstractListModel>
#include <QString>

#include <vector>

class TMidiDeviceListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  struct Entry {
    QString Name;
    bool Awaited = false;  // the awaited device's entry, not a device of the system now
    bool operator==(const Entry&) const = default;
  };

  // The hint of an awaited device's entry.
  static const QString AwaitedEntryHint;

  explicit TMidiDeviceListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  const std::vector<Entry>& Entries() const { return FEntries; }
  // Shows these entries; the views are told only when they differ.
  void SetEntries(std::vector<Entry> entries);
  void RemoveEntry(int row);
  // The row of that name (exactly, case included); -1 when none.
  int RowOf(const QString& name) const;
  bool IsAwaitedEntry(int row) const;

 private:
  std::vector<Entry> FEntries;
};
