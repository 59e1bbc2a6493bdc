#pragma once
// The window "Test de liaison" (Outils → "Test de liaison…"): sends a run of
// numbered messages to the main window's output and matches what comes back
// on its input (a cable from an interface's out to its in, a device that
// echoes, a through port, the built-in loopback, a JACK route), showing while
// it runs the progress, the counts of what was sent, received, lost, out of
// order, corrupted and duplicated, the latency figures and two charts. At the
// end the main window's log gets one summary line, and every message's
// figures can be saved as CSV.
//
// It shares the program's ports: it sends through the send routine
// (unlogged, counted) and listens to the port manager (MidiPortManager.h) for
// the messages that arrive while a run goes on, so the log and the counters
// work as ever. A device that goes away, another device chosen, or an output
// that refuses a message ends the run with the reason shown.
//
// Not modal; timers drive the run, so both windows stay responsive. Closing
// it stops a run. User-interface thread only. The window owns its controls,
// timers and the last run (Qt parent ownership, unique_ptr); the dialogs
// outlive it.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "ConnectionTestPrefs.h"
#include "ConnectionTestRun.h"
#include "CsvExport.h"

class FileDialogs;
class LatencyCharts;
class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

class ConnectionTestWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int FiguresIntervalMs = 100;
  static constexpr int ChartsIntervalMs = 500;

  explicit ConnectionTestWindow(FileDialogs& dialogs, QWidget* parent = nullptr);
  ~ConnectionTestWindow() override;

  // "Démarrer": checks that an output and an input are open, remembers the
  // settings, and starts a run; the reason in the window when it cannot.
  void StartRun();
  // "Arrêter".
  void StopRun();
  // True while the window takes the arriving messages (a run goes on).
  bool Listening() const { return static_cast<bool>(FListening); }
  // "Enregistrer en CSV…": asks for a file, then SaveCsvTo.
  void SaveCsv();
  // The error text, empty on success.
  QString SaveCsvTo(const QString& path);

  bool Running() const { return FRun && FRun->Running(); }
  // The last run, running or ended; none before the first.
  const ConnectionTestRun* Run() const { return FRun.get(); }
  ConnectionTestSettings SettingsShown() const;
  void ShowSettings(const ConnectionTestSettings& settings);
  // The text under the figures: what happened, what went wrong.
  QString MessageText() const;
  // Draws the counts, the latency figures and the charts now.
  void RefreshFigures();
  // For tests: the clock of the runs started from now on. With a clock of
  // the test's own, the output's driver times are left out, so
  // that both ends of a latency come from that clock.
  void SetClock(ConnectionTestRun::Clock clock) {
    FClock = std::move(clock);
    FUseDriverSendTimes = false;
  }

  QComboBox* cbKind;
  QSpinBox* seSysexLength;
  QSpinBox* seCount;
  QRadioButton* rbRate;
  QSpinBox* seRate;
  QRadioButton* rbOneInFlight;
  QSpinBox* seTimeout;
  QSpinBox* seWarmUp;
  QCheckBox* chkRandomMoments;
  QLabel* lblRoute;
  QPushButton* btnStart;
  QPushButton* btnStop;
  QPushButton* btnSaveCsv;
  QProgressBar* pbProgress;
  QLabel* lblSent;
  QLabel* lblReceived;
  QLabel* lblLost;
  QLabel* lblOutOfOrder;
  QLabel* lblCorrupted;
  QLabel* lblDuplicates;
  QLabel* lblMin;
  QLabel* lblMedian;
  QLabel* lblP95;
  QLabel* lblP99;
  QLabel* lblMax;
  QLabel* lblMean;
  QLabel* lblJitter;
  QLabel* lblPeakToPeak;
  QLabel* lblMeanDeviation;
  QLabel* lblMessage;
  LatencyCharts* Charts;

 signals:
  // Once per run, when it has ended, after the log line.
  // The summary line of a run that ended, for the main window's log.
  void SummaryLine(const QString& line);
  void RunEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Tick();
  void Finish();
  void ShowRoute();
  void UpdateControls();
  void SavePrefs();
  void EndOnChange(const QString& reason);
  QString Verdict() const;

  QMetaObject::Connection FListening;  // to the arriving messages, while a run goes on
  FileDialogs& FDialogs;
  ConnectionTestPrefs FPrefs;
  bool FPrefsLoaded = false;
  ConnectionTestRun::Clock FClock = &ConnectionTestRun::SteadyMicros;
  bool FUseDriverSendTimes = true;
  std::unique_ptr<ConnectionTestRun> FRun;
  ConnectionTestRoute FRunRoute;  // the devices of FRun
  QTimer* FTickTimer;
  QTimer* FFiguresTimer;
  int FFiguresSinceCharts = 0;
  bool FInTick = false;
};
