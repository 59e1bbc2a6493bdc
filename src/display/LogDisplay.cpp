/*
 * Adds the log's display options to the main window and decides, for each traffic line, how the
 * log shows it. The constructor adds the menu actions, the search bar under the log, the tempo
 * widget and the status-bar count of hidden messages, and wires the actions to the option setters.
 * Show applies the filter first, then builds the details and feeds the controller pairs;
 * ShowIncoming passes the bytes directly, while ShowOutgoing reads them back from the line's
 * hexadecimal text. Every change of options goes through SetPrefs, which resets the pairs,
 * restarts the hidden count and writes the file as each change requires.
 */
#include "LogDisplay.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "DisplayAccessibility.h"
#include "IniFile.h"
#include "LogSearchBar.h"
#include "LogView.h"
#include "MidiType.h"
#include "StatusBar.h"
#include "TempoDisplay.h"
#include "uUserPrefs.h"

namespace {

// Delay between the first hidden message of a burst and the redraw of the count, so heavy hidden
// traffic redraws the label at most once per this many milliseconds.
constexpr int kHiddenCountMs = 250;

// Value of one hexadecimal digit in either case; -1 for any other character, which ends
// LeadingBytes.
int HexDigit(QChar c) {
  if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
  if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
  return -1;
}

// The first bytes (up to three) of an outgoing line's text; how many.
int LeadingBytes(const QString& text, std::array<uint8_t, 3>& bytes) {
  int count = 0;
  qsizetype i = 0;
  // Each byte takes two digits and must be followed by a space or the end of the text; "90 3C 40
  // (x)" gives 0x90, 0x3C, 0x40 and stops at three, while "90 3C4" keeps 0x90 and 0x3C and stops
  // because '4' follows "3C" without a space.
  while (count < 3 && i + 1 < text.size()) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) break;
    // "3C" gives 16 × 3 + 12 = 60.
    bytes[static_cast<size_t>(count++)] = static_cast<uint8_t>(16 * high + low);
    i += 2;
    if (i < text.size() && text[i] != u' ') break;
    ++i;
  }
  return count;
}

}  // namespace

LogDisplay::LogDisplay(const LogDisplayHost& window)
    : QObject(window.Window),
      FWindow(window.Window),
      FDropClockAtInput(window.DropClockAtInput),
      FHiddenTimer(new QTimer(this)) {
  DisplayAccessibility_Install();

  // Affichage and Edition menus.
  ActViewLogOptions = new QAction(QStringLiteral("Affichage du &journal…"), this);
  ActViewLogFilter = new QAction(QStringLiteral("&Messages affichés…"), this);
  ActViewControllerPairs = new QAction(QStringLiteral("&Paires de contrôleurs (14 bits, RPN, NRPN)"), this);
  ActViewClockTempo = new QAction(QStringLiteral("Tempo de l'&horloge reçue"), this);
  ActEditFind = new QAction(QStringLiteral("&Rechercher…"), this);
  ActEditFindNext = new QAction(QStringLiteral("Rechercher le &suivant"), this);
  ActEditFindPrevious = new QAction(QStringLiteral("Rechercher le &précédent"), this);
  ActEditFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  ActEditFindNext->setShortcut(QKeySequence(Qt::Key_F3));
  ActEditFindPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  for (QAction* act : {ActViewLogOptions, ActViewLogFilter, ActViewControllerPairs, ActViewClockTempo, ActEditFind,
                       ActEditFindNext, ActEditFindPrevious}) {
    // Status tips reuse the menu text without its mnemonic ampersands, so "&Rechercher…" shows as
    // "Rechercher…".
    act->setStatusTip(QString(act->text()).remove(QLatin1Char('&')));
  }
  ActViewControllerPairs->setCheckable(true);
  ActViewClockTempo->setCheckable(true);
  // Until LoadPrefs runs, FPrefs holds the defaults of DisplayPrefs; LoadPrefs sets both checkable
  // actions again.
  ActViewClockTempo->setChecked(FPrefs.ClockTempo);
  window.ViewMenu->addSeparator();
  window.ViewMenu->addAction(ActViewLogOptions);
  window.ViewMenu->addAction(ActViewLogFilter);
  window.ViewMenu->addAction(ActViewControllerPairs);
  window.ViewMenu->addAction(ActViewClockTempo);
  window.EditMenu->addSeparator();
  window.EditMenu->addAction(ActEditFind);
  window.EditMenu->addAction(ActEditFindNext);
  window.EditMenu->addAction(ActEditFindPrevious);
  connect(ActViewLogOptions, &QAction::triggered, this, [this] { ShowOptions(DisplayOptionsDialog::Page::Details); });
  connect(ActViewLogFilter, &QAction::triggered, this, [this] { ShowOptions(DisplayOptionsDialog::Page::Filter); });
  // Each toggle changes one field of a copy and goes through SetPrefs, so the pairs are reset and
  // the file is written; assigning FPrefs directly would skip both.
  connect(ActViewControllerPairs, &QAction::triggered, this, [this](bool on) {
    DisplayPrefs prefs = FPrefs;
    prefs.ControllerPairs = on;
    SetPrefs(prefs);
  });
  connect(ActViewClockTempo, &QAction::triggered, this, [this](bool on) {
    DisplayPrefs prefs = FPrefs;
    prefs.ClockTempo = on;
    SetPrefs(prefs);
  });

  // The search bar, under the log.
  Search = new LogSearchBar(*window.Log, window.Log->parentWidget());
  // The search bar gets a place only when the log's parent uses a box layout; it is put right
  // after the log.
  if (auto* box = qobject_cast<QBoxLayout*>(window.Log->parentWidget()->layout())) {
    box->insertWidget(box->indexOf(window.Log) + 1, Search);
  }
  connect(ActEditFind, &QAction::triggered, Search, &LogSearchBar::Open);
  connect(ActEditFindNext, &QAction::triggered, Search, &LogSearchBar::FindNext);
  connect(ActEditFindPrevious, &QAction::triggered, Search, &LogSearchBar::FindPrevious);

  // The tempo, right of "Pause (Rx)".
  Tempo = new TempoDisplay(window.ReceivePanel);
  // Fixed position and size inside the receive panel, in pixels.
  Tempo->setGeometry(356, 26, 200, 28);

  // How many messages the filter hides.
  lblHidden = new QLabel(window.StatusBar);
  lblHidden->setAccessibleName(QStringLiteral("Messages masqués par le filtre du journal"));
  // Stays hidden until ShowHiddenCount finds an active filter.
  lblHidden->hide();
  window.StatusBar->addPermanentWidget(lblHidden);
  FHiddenTimer->setSingleShot(true);
  FHiddenTimer->setInterval(kHiddenCountMs);
  connect(FHiddenTimer, &QTimer::timeout, this, &LogDisplay::ShowHiddenCount);

  // Tab: the search bar's controls follow the log.
  QWidget* previous = window.Log;
  // Tab goes from the log to the search field, the previous and next buttons, the close button and
  // then the window's last control, each call linking one widget to the next.
  for (QWidget* next : {static_cast<QWidget*>(Search->edFind), static_cast<QWidget*>(Search->btnFindPrevious),
                        static_cast<QWidget*>(Search->btnFindNext), static_cast<QWidget*>(Search->btnFindClose),
                        static_cast<QWidget*>(window.LastInTabOrder)}) {
    QWidget::setTabOrder(previous, next);
    previous = next;
  }
}

// Replaces FPrefs without SetPrefs: nothing is written back and the pairs are not reset, but the
// hidden count restarts at zero.
void LogDisplay::LoadPrefs(const QString& fileName) {
  FPrefs = DisplayPrefs::Load(fileName);
  ActViewControllerPairs->setChecked(FPrefs.ControllerPairs);
  ActViewClockTempo->setChecked(FPrefs.ClockTempo);
  Tempo->SetActive(FPrefs.ClockTempo);
  FHidden = 0;
  ShowHiddenCount();
}

void LogDisplay::SetPrefs(const DisplayPrefs& prefs) {
  // Options equal to the current ones change nothing and write nothing, so a dialog closed with
  // "OK" and no change costs no file write.
  if (prefs == FPrefs) return;
  const bool filterChanged = !(prefs.Filter == FPrefs.Filter);
  // Turning pairs on or off clears the partial pairs of both directions, so a half-seen pair from
  // before cannot complete afterwards.
  if (prefs.ControllerPairs != FPrefs.ControllerPairs) {
    for (ControllerPairs& pairs : FPairs) pairs.Reset();
  }
  FPrefs = prefs;
  ActViewControllerPairs->setChecked(FPrefs.ControllerPairs);
  ActViewClockTempo->setChecked(FPrefs.ClockTempo);
  Tempo->SetActive(FPrefs.ClockTempo);
  // The count covers messages hidden since the filter was last changed, so only a new filter
  // resets it.
  if (filterChanged) {
    FHidden = 0;
    ShowHiddenCount();
  }
  SavePrefs();
}

void LogDisplay::SavePrefs() const {
  if (PrefsFileName.isEmpty()) return;
  try {
    FPrefs.Save(PrefsFileName);
  } catch (const EIniWriteError&) {
    // A preferences file that cannot be written only means the options are
    // not remembered, as with the program's other preferences.
  }
}

void LogDisplay::ShowOptions(DisplayOptionsDialog::Page page) {
  // FDialog points at the dialog only while exec runs, which is when OpenDialog returns it.
  DisplayOptionsDialog dialog(FPrefs, FDropClockAtInput->isChecked(), FWindow);
  dialog.ShowPage(page);
  FDialog = &dialog;
  const int result = dialog.exec();
  FDialog = nullptr;
  // Cancel keeps the options and the clock checkbox as they were.
  if (result != QDialog::Accepted) return;
  SetPrefs(dialog.Prefs());
  // The checkbox is set only when the dialog's choice differs from it.
  if (dialog.DropClockAtInput() != FDropClockAtInput->isChecked()) {
    FDropClockAtInput->setChecked(dialog.DropClockAtInput());
  }
}

void LogDisplay::Observe(const TMyMidiEvent& event) { Tempo->Observe(event); }

// A received line always counts as sent, so it feeds the controller pairs; its details follow two
// spaces.
LogDisplay::Shown LogDisplay::ShowIncoming(uint8_t status, uint8_t data1, uint8_t data2) {
  return Show(LogDirection::In, status, data1, data2, true, "  ", "");
}

// A line with any '(' in it, such as one with the refusal note, is passed as not sent: it can get
// details but never feeds the pairs. Missing data bytes stay zero.
LogDisplay::Shown LogDisplay::ShowOutgoing(const QString& text) {
  std::array<uint8_t, 3> bytes{};
  // Text that does not start with a hexadecimal byte gets the default Shown: not hidden, no
  // details, no pair line.
  if (LeadingBytes(text, bytes) == 0) return {};
  // The details of an outgoing line stand in brackets: what a double click
  // sends again is what comes before the first one.
  return Show(LogDirection::Out, bytes[0], bytes[1], bytes[2], !text.contains(QLatin1Char('(')), "  (", ")");
}

LogDisplay::Shown LogDisplay::Show(LogDirection direction, uint8_t status, uint8_t data1, uint8_t data2, bool sent,
                                   const char* open, const char* close) {
  Shown shown;
  // The filter comes before everything, SysEx included; the timer is started only when idle, so a
  // burst of hidden messages is counted at once but drawn once.
  if (FPrefs.Filter.Hides(direction, status)) {
    shown.Hidden = true;
    ++FHidden;
    if (!FHiddenTimer->isActive()) FHiddenTimer->start();
    return shown;
  }
  // A SysEx start byte that the filter lets through gets no details and no pair line.
  if (status == 0xF0) return shown;
  if (FPrefs.Details.Any()) {
    const QString details = MessageDetails(status, data1, data2, FPrefs.Details);
    if (!details.isEmpty()) shown.Details = QLatin1String(open) + details + QLatin1String(close);
  }
  // Pair state is kept apart for each direction (0 received, 1 sent); a pair line comes back only
  // when Observe completes a pair.
  if (FPrefs.ControllerPairs && sent) {
    const QString pair = FPairs[direction == LogDirection::In ? 0 : 1].Observe(status, data1, data2);
    if (!pair.isEmpty()) {
      shown.PairLine = (direction == LogDirection::In ? QLatin1String("[MIDI-In] - (") : QLatin1String("[Midi-Out] - (")) +
                       pair + QLatin1Char(')');
    }
  }
  return shown;
}

void LogDisplay::ShowHiddenCount() {
  // Without an active filter the label is hidden, whatever the count.
  if (!FPrefs.Filter.Active()) {
    lblHidden->hide();
    return;
  }
  // Separate texts for zero, one and more than one hidden message.
  lblHidden->setText(FHidden == 0   ? QStringLiteral("Journal filtré : aucun message masqué")
                     : FHidden == 1 ? QStringLiteral("Journal filtré : 1 message masqué")
                                    : QStringLiteral("Journal filtré : %1 messages masqués").arg(FHidden));
  lblHidden->show();
}
