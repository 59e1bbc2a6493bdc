/*
 * Drives one connection test at a time from a window: the controls are read, clamped and saved,
 * then a run is built with a send routine and a clock, and a single-shot precise timer calls its
 * Tick while the port manager's arriving messages go to its Receive. A second timer redraws the
 * figures every 100 ms and the charts every fifth time. Finish is the one way out of a run,
 * whether it completed, was stopped or failed on a device change: it stops both timers, drops the
 * listener, draws the last figures and emits the summary line before RunEnded.
 */
#include "ConnectionTestWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

#include "ConnectionTestTexts.h"
#include "CsvExport.h"
#include "FileDialogs.h"
#include "IniFile.h"
#include "LatencyCharts.h"
#include "MidiIn.h"
#include "MidiOut.h"
#include "MidiPortManager.h"
#include "uComm.h"
#include "uUserPrefs.h"

namespace {

const QString kCsvFilter = QStringLiteral("Fichiers CSV (*.csv);;Tous les fichiers (*)");

// French grouping: 65000 is shown with a space between the thousands, as "65 000".
QString CountText(uint64_t count) {
  static const QLocale french(QLocale::French, QLocale::France);
  return french.toString(static_cast<qulonglong>(count));
}

QLabel* FigureLabel(QWidget* parent) {
  // The dash stays until RefreshFigures writes a figure.
  auto* label = new QLabel(QStringLiteral("–"), parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setMinimumWidth(70);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

}  // namespace

ConnectionTestWindow::ConnectionTestWindow(FileDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), FDialogs(dialogs) {
  setObjectName(QStringLiteral("ConnectionTestWindow"));
  setWindowTitle(QStringLiteral("Test de liaison"));
  // Top-level through Qt::Window, yet closing it never ends the program, even when it is the last
  // window shown.
  setAttribute(Qt::WA_QuitOnClose, false);
  setLocale(QLocale(QLocale::French, QLocale::France));
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(11);
  setFont(font);

  FTickTimer = new QTimer(this);
  // Single shot: each Tick chooses when the next one comes, from the delay the run returns.
  FTickTimer->setSingleShot(true);
  FTickTimer->setTimerType(Qt::PreciseTimer);
  connect(FTickTimer, &QTimer::timeout, this, &ConnectionTestWindow::Tick);
  FFiguresTimer = new QTimer(this);
  FFiguresTimer->setInterval(FiguresIntervalMs);
  connect(FFiguresTimer, &QTimer::timeout, this, &ConnectionTestWindow::RefreshFigures);

  lblRoute = new QLabel(this);
  lblRoute->setWordWrap(true);

  cbKind = new QComboBox(this);
  // The item order must stay that of ConnectionTestMessageKind, because SettingsShown and
  // ShowSettings convert between index and kind by a plain cast.
  cbKind->addItems({QStringLiteral("Note On / Note Off"), QStringLiteral("Control Change"), QStringLiteral("SysEx")});
  seSysexLength = new QSpinBox(this);
  seSysexLength->setRange(ConnectionTestSettings::MinSysexLength, ConnectionTestSettings::MaxSysexLength);
  seSysexLength->setSuffix(QStringLiteral(" octets"));
  seSysexLength->setGroupSeparatorShown(true);
  seCount = new QSpinBox(this);
  seCount->setRange(ConnectionTestSettings::MinCount, ConnectionTestSettings::MaxCount);
  seCount->setGroupSeparatorShown(true);
  rbRate = new QRadioButton(QStringLiteral("Cadence fixe :"), this);
  seRate = new QSpinBox(this);
  seRate->setRange(ConnectionTestSettings::MinRate, ConnectionTestSettings::MaxRate);
  seRate->setSuffix(QStringLiteral(" messages/s"));
  seRate->setGroupSeparatorShown(true);
  rbOneInFlight = new QRadioButton(QStringLiteral("Un message à la fois, dès la réponse"), this);
  seTimeout = new QSpinBox(this);
  seTimeout->setRange(ConnectionTestSettings::MinTimeoutMs, ConnectionTestSettings::MaxTimeoutMs);
  seTimeout->setSuffix(QStringLiteral(" ms"));
  seTimeout->setGroupSeparatorShown(true);
  seWarmUp = new QSpinBox(this);
  seWarmUp->setRange(0, ConnectionTestSettings::MaxWarmUp);
  seWarmUp->setSuffix(QStringLiteral(" premières réponses écartées des mesures"));
  seWarmUp->setGroupSeparatorShown(true);
  chkRandomMoments = new QCheckBox(QStringLiteral("Envois à des instants aléatoires (rythme tenu en moyenne)"), this);

  auto* settings = new QGroupBox(QStringLiteral("Réglages"), this);
  auto* form = new QFormLayout(settings);
  form->addRow(QStringLiteral("Messages :"), cbKind);
  form->addRow(QStringLiteral("Longueur du SysEx :"), seSysexLength);
  form->addRow(QStringLiteral("Nombre de messages :"), seCount);
  auto* pace = new QHBoxLayout;
  pace->addWidget(rbRate);
  pace->addWidget(seRate);
  pace->addSpacing(12);
  pace->addWidget(rbOneInFlight);
  pace->addStretch(1);
  form->addRow(QStringLiteral("Rythme :"), pace);
  form->addRow(QStringLiteral("Attente max. d'une réponse :"), seTimeout);
  form->addRow(QStringLiteral("Démarrage :"), seWarmUp);
  form->addRow(QString(), chkRandomMoments);

  btnStart = new QPushButton(QStringLiteral("Démarrer"), this);
  btnStop = new QPushButton(QStringLiteral("Arrêter"), this);
  btnSaveCsv = new QPushButton(QStringLiteral("Enregistrer en CSV…"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnStart);
  buttons->addWidget(btnStop);
  buttons->addStretch(1);
  buttons->addWidget(btnSaveCsv);

  pbProgress = new QProgressBar(this);
  // Tenths of a percent: RefreshFigures sets finished messages times 1000 over the count, and the
  // format shows it as a percentage.
  pbProgress->setRange(0, 1000);
  pbProgress->setValue(0);
  pbProgress->setFormat(QStringLiteral("%p %"));

  auto* figures = new QGroupBox(QStringLiteral("Résultats"), this);
  auto* grid = new QGridLayout(figures);
  // Each figure takes two cells, caption at column*2 and value at column*2+1, so three figures
  // fill a row of six; the explanation below spans all six.
  const auto place = [&](int row, int column, const QString& caption, QLabel*& value) {
    value = FigureLabel(figures);
    grid->addWidget(new QLabel(caption, figures), row, column * 2);
    grid->addWidget(value, row, column * 2 + 1);
  };
  place(0, 0, QStringLiteral("Envoyés :"), lblSent);
  place(0, 1, QStringLiteral("Reçus :"), lblReceived);
  place(0, 2, QStringLiteral("Perdus :"), lblLost);
  place(1, 0, QStringLiteral("Hors d'ordre :"), lblOutOfOrder);
  place(1, 1, QStringLiteral("Corrompus :"), lblCorrupted);
  place(1, 2, QStringLiteral("En double :"), lblDuplicates);
  place(2, 0, QStringLiteral("Latence min. :"), lblMin);
  place(2, 1, QStringLiteral("Médiane :"), lblMedian);
  place(2, 2, QStringLiteral("Moyenne :"), lblMean);
  place(3, 0, QStringLiteral("95 % sous :"), lblP95);
  place(3, 1, QStringLiteral("99 % sous :"), lblP99);
  place(3, 2, QStringLiteral("Max. :"), lblMax);
  place(4, 0, QStringLiteral("Gigue :"), lblJitter);
  place(4, 1, QStringLiteral("Crête à crête :"), lblPeakToPeak);
  place(4, 2, QStringLiteral("Écart moyen :"), lblMeanDeviation);
  auto* measured = new QLabel(
      QStringLiteral("Latence : aller-retour, de l'envoi d'un message à la réception de sa réponse par le pilote "
                     "d'entrée (heure notée par le pilote, horloge monotone, en µs) ; le temps que les fenêtres "
                     "mettent ensuite à la traiter n'en fait pas partie. Les réponses du démarrage n'y comptent "
                     "pas. Gigue : écart type de la latence ; crête à crête : latence max. moins latence min. ; "
                     "écart moyen : moyenne des écarts à la latence moyenne."),
      figures);
  measured->setWordWrap(true);
  QFont small = measured->font();
  small.setItalic(true);
  measured->setFont(small);
  grid->addWidget(measured, 5, 0, 1, 6);

  lblMessage = new QLabel(this);
  lblMessage->setWordWrap(true);
  lblMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Charts = new LatencyCharts(this);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblRoute);
  layout->addWidget(settings);
  layout->addLayout(buttons);
  layout->addWidget(pbProgress);
  layout->addWidget(figures);
  layout->addWidget(lblMessage);
  layout->addWidget(Charts, 1);
  resize(720, 700);

  connect(btnStart, &QPushButton::clicked, this, &ConnectionTestWindow::StartRun);
  connect(btnStop, &QPushButton::clicked, this, &ConnectionTestWindow::StopRun);
  connect(btnSaveCsv, &QPushButton::clicked, this, &ConnectionTestWindow::SaveCsv);
  connect(cbKind, &QComboBox::currentIndexChanged, this, &ConnectionTestWindow::UpdateControls);
  connect(rbRate, &QRadioButton::toggled, this, &ConnectionTestWindow::UpdateControls);

  // These signals may come at any time; EndOnChange does nothing when no run goes on.
  connect(&MidiPorts(), &TMidiPortManager::DeviceGone, this,
          [this](TMidiPortKind kind, const QString& name) {
            EndOnChange(kind == mpkIn ? QStringLiteral("L'entrée « %1 » a disparu pendant le test.").arg(name)
                                      : QStringLiteral("La sortie « %1 » a disparu pendant le test.").arg(name));
          });
  connect(&MidiPorts(), &TMidiPortManager::ListsChanged, this, &ConnectionTestWindow::ShowRoute);
  // The route label is refreshed first so that it names the new device even without a run.
  connect(&MidiPorts(), &TMidiPortManager::DeviceChosen, this, [this](TMidiPortKind kind) {
    ShowRoute();
    EndOnChange(kind == mpkIn
                    ? QStringLiteral("L'entrée a été changée dans la fenêtre principale pendant le test.")
                    : QStringLiteral("La sortie a été changée dans la fenêtre principale pendant le test."));
  });

  // Loaded values pass through ShowSettings, which clamps them before they reach the controls.
  FPrefs = ConnectionTestPrefs::Load(PrefsFileName);
  ShowSettings(FPrefs.Settings);
  ShowRoute();
  UpdateControls();
}

ConnectionTestWindow::~ConnectionTestWindow() {
  // The main window may be half gone already (this window goes with its
  // children): its hook holds a guarded pointer and is left alone here.
}

ConnectionTestSettings ConnectionTestWindow::SettingsShown() const {
  ConnectionTestSettings s;
  // An index of -1 (no selection) falls outside the enum, and Clamped turns it into NoteOnOff.
  s.Kind = static_cast<ConnectionTestMessageKind>(cbKind->currentIndex());
  s.SysexLength = seSysexLength->value();
  s.Count = seCount->value();
  s.RatePerSecond = seRate->value();
  s.OneInFlight = rbOneInFlight->isChecked();
  s.TimeoutMs = seTimeout->value();
  s.WarmUp = seWarmUp->value();
  s.RandomMoments = chkRandomMoments->isChecked();
  return s.Clamped();
}

void ConnectionTestWindow::ShowSettings(const ConnectionTestSettings& settings) {
  const ConnectionTestSettings s = settings.Clamped();
  cbKind->setCurrentIndex(static_cast<int>(s.Kind));
  seSysexLength->setValue(s.SysexLength);
  seCount->setValue(s.Count);
  seRate->setValue(s.RatePerSecond);
  (s.OneInFlight ? rbOneInFlight : rbRate)->setChecked(true);
  seTimeout->setValue(s.TimeoutMs);
  seWarmUp->setValue(s.WarmUp);
  chkRandomMoments->setChecked(s.RandomMoments);
  // Called explicitly because setting an unchanged value emits no change signal, so the enabled
  // states would stay as they were.
  UpdateControls();
}

QString ConnectionTestWindow::MessageText() const { return lblMessage->text(); }

void ConnectionTestWindow::ShowRoute() {
  const QString out = MidiPorts().ChosenDevice(mpkOut);
  const QString in = MidiPorts().ChosenDevice(mpkIn);
  lblRoute->setText(QStringLiteral("De la sortie « %1 » à l'entrée « %2 » (choisies dans la fenêtre principale)")
                        .arg(out.isEmpty() ? QStringLiteral("aucune") : out, in.isEmpty() ? QStringLiteral("aucune") : in));
}

void ConnectionTestWindow::UpdateControls() {
  const bool running = Running();
  for (QWidget* setting : {static_cast<QWidget*>(cbKind), static_cast<QWidget*>(seCount),
                           static_cast<QWidget*>(rbRate), static_cast<QWidget*>(rbOneInFlight),
                           static_cast<QWidget*>(seTimeout), static_cast<QWidget*>(seWarmUp),
                           static_cast<QWidget*>(chkRandomMoments)}) {
    setting->setEnabled(!running);
  }
  // The SysEx length is editable only for SysEx messages and the rate only with a fixed pace, both
  // only while no run goes on.
  seSysexLength->setEnabled(!running && cbKind->currentIndex() == static_cast<int>(ConnectionTestMessageKind::Sysex));
  seRate->setEnabled(!running && rbRate->isChecked());
  btnStart->setEnabled(!running);
  btnStop->setEnabled(running);
  // Saving needs an ended run with at least one record.
  btnSaveCsv->setEnabled(!running && FRun && !FRun->Records().empty());
}

void ConnectionTestWindow::SavePrefs() {
  // With no file name nothing is written.
  if (PrefsFileName.isEmpty()) return;
  try {
    FPrefs.Save(PrefsFileName);
  } catch (const EIniWriteError&) {
    // A preferences file that cannot be written only means the settings are
    // not remembered, as with the program's other preferences.
  }
}

void ConnectionTestWindow::StartRun() {
  // Not inside a Tick either: the run under way there must stay.
  if (Running() || AbortDelay || FInTick) return;
  ShowRoute();
  if (!MidiOutPort || MidiOutPort->State() != mosOpen) {
    lblMessage->setText(QStringLiteral("Aucune sortie MIDI ouverte : choisissez-en une dans la fenêtre principale."));
    return;
  }
  if (!MidiInPort || MidiInPort->State() != misOpen) {
    lblMessage->setText(QStringLiteral("Aucune entrée MIDI ouverte : choisissez-en une dans la fenêtre principale."));
    return;
  }
  // The clamped settings shown become both the run's settings and the remembered ones, saved
  // before the run starts.
  FPrefs.Settings = SettingsShown();
  SavePrefs();

  // A send while AbortDelay is set throws instead of reaching the output; otherwise the bytes go
  // to the program's send routine.
  const auto send = [](std::span<const uint8_t> bytes) {
    if (AbortDelay) throw std::runtime_error("le programme se ferme");
    MidiOut_SendBytes(bytes, bytes.size(), false);
  };
  FRun = std::make_unique<ConnectionTestRun>(FPrefs.Settings, send, FClock);
  // Captured now, so the CSV names this run's devices even if the main window's choice changes
  // later.
  FRunRoute = {MidiPorts().ChosenDevice(mpkOut), MidiPorts().ChosenDevice(mpkIn)};
  if (FUseDriverSendTimes) {
    // The driver's send time is asked of the output port's handle; no port, or any result other
    // than MMSYSERR_NOERROR, gives no value.
    FRun->SetSendTime([]() -> std::optional<uint64_t> {
      uint64_t left = 0;
      if (!MidiOutPort || midiOutGetSendTime(MidiOutPort->MIDIHandle(), &left) != MMSYSERR_NOERROR) {
        return std::nullopt;
      }
      return left;
    });
  }
  // Kept so that Finish can cut it; messages arriving when no run is running are dropped.
  FListening = connect(&MidiPorts(), &TMidiPortManager::MessageArrived, this, [this](const TMyMidiEvent& event) {
    if (!FRun || !FRun->Running()) return;
    FRun->Receive(event);
    // An answer may let the next message go (one at a time) or end the run.
    const ConnectionTestRun& run = *FRun;
    // One at a time, an answer frees the next send; with as many records as the count, every
    // message has gone out. Either way a tick is asked for at once rather than after the timer's
    // delay.
    if (run.Settings().OneInFlight || run.Records().size() == static_cast<size_t>(run.Settings().Count)) {
      FTickTimer->start(0);
    }
  });
  Charts->Clear();
  lblMessage->setText(QStringLiteral("Test en cours…"));
  FFiguresSinceCharts = 0;
  // Controls and figures are set after Start, so the first refresh shows the running state; a run
  // that is not running right after Start is finished at once.
  FRun->Start();
  UpdateControls();
  FFiguresTimer->start();
  RefreshFigures();
  if (FRun->Running()) {
    FTickTimer->start(0);
  } else {
    Finish();
  }
}

void ConnectionTestWindow::Tick() {
  if (!FRun || !FRun->Running()) return;
  // Should a send let the event loop run, this timer may come again inside it.
  if (FInTick) {
    // Tried again a millisecond later instead of entering the run's Tick a second time.
    FTickTimer->start(1);
    return;
  }
  std::optional<uint64_t> next;
  {
    FInTick = true;
    // The guard clears FInTick when the scope ends, also when the run's Tick throws, so later
    // ticks and StartRun are not blocked for good.
    const struct TInTick {
      bool& flag;
      ~TInTick() { flag = false; }
    } inTick{FInTick};
    next = FRun->Tick();
  }
  if (!FRun->Running()) {
    Finish();
    return;
  }
  // The delay, in microseconds, is rounded up to whole milliseconds and capped at 60000: 1500 µs
  // gives a 2 ms timer, 0 gives 0. With no delay the timer stays idle until an arriving answer
  // starts it.
  if (next) FTickTimer->start(static_cast<int>(std::min<uint64_t>((*next + 999) / 1000, 60000)));
}

void ConnectionTestWindow::StopRun() {
  // A stop without a run, as from closeEvent, does nothing.
  if (!Running()) return;
  FRun->Stop();
  Finish();
}

void ConnectionTestWindow::EndOnChange(const QString& reason) {
  if (!Running()) return;
  FRun->Fail(reason);
  Finish();
}

void ConnectionTestWindow::Finish() {
  FTickTimer->stop();
  FFiguresTimer->stop();
  // Cut before the last refresh, so nothing more reaches the ended run.
  disconnect(FListening);
  FListening = {};
  // Reset so that the refresh below draws the charts too, wherever the cycle stood.
  FFiguresSinceCharts = 0;
  RefreshFigures();
  // Emitted before the verdict text and RunEnded, so the log line is in place when RunEnded is
  // handled.
  emit SummaryLine(ConnectionTestSummaryLine(*FRun));
  lblMessage->setText(Verdict());
  UpdateControls();
  emit RunEnded();
}

// Needs FRun set. Cases are tried in order: failure, stop, a clean run, nothing back, only
// unmatched answers, then the list of faults.
QString ConnectionTestWindow::Verdict() const {
  const ConnectionTestRun& run = *FRun;
  switch (run.CurrentState()) {
    case ConnectionTestRun::State::Failed:
      // A SysEx run whose output refused a message before any answer gets a hint naming the
      // length, with French grouping.
      if (run.Settings().Kind == ConnectionTestMessageKind::Sysex && run.GetCounts().Received == 0 &&
          run.FailureText().startsWith(QStringLiteral("La sortie refuse"))) {
        return run.FailureText() + QStringLiteral(" Elle ne prend peut-être pas de SysEx de %1 octets.")
                                       .arg(CountText(run.Settings().SysexLength));
      }
      return run.FailureText();
    case ConnectionTestRun::State::Stopped:
      return QStringLiteral("Test arrêté.");
    default:
      break;
  }
  const ConnectionTestRun::Counts c = run.GetCounts();
  // Clean means as many received as sent, with no corrupted, duplicated or out-of-order message.
  if (c.Received == c.Sent && c.Corrupted == 0 && c.Duplicates == 0 && c.OutOfOrder == 0) {
    return QStringLiteral("Terminé : tous les messages sont revenus, intacts et dans l'ordre.");
  }
  // Nothing came back at all; for SysEx the length is named as well.
  if (c.Received == 0 && c.Corrupted == 0) {
    QString text = QStringLiteral("Aucune réponse : rien n'est revenu sur l'entrée. Vérifiez que la sortie y est reliée");
    if (run.Settings().Kind == ConnectionTestMessageKind::Sysex) {
      text += QStringLiteral(", et qu'elle transmet des SysEx de %1 octets").arg(CountText(run.Settings().SysexLength));
    }
    return text + QLatin1Char('.');
  }
  // Answers came, but only corrupted ones, so none matched what was sent.
  if (c.Received == 0) {
    return QStringLiteral("Des messages reviennent, mais aucun n'est celui qui a été envoyé : la liaison les modifie, "
                          "ou un autre appareil émet sur l'entrée.");
  }
  QStringList faults;
  if (c.Lost > 0) faults << QStringLiteral("des messages se perdent en route");
  if (c.OutOfOrder > 0) faults << QStringLiteral("des messages arrivent dans le désordre");
  if (c.Corrupted > 0) faults << QStringLiteral("des messages reviennent modifiés");
  if (c.Duplicates > 0) faults << QStringLiteral("des messages reviennent en double");
  return QStringLiteral("Terminé : ") + faults.join(QStringLiteral(", ")) + QLatin1Char('.');
}

void ConnectionTestWindow::RefreshFigures() {
  if (!FRun) return;
  const ConnectionTestRun::Counts c = FRun->GetCounts();
  const auto count = static_cast<uint64_t>(FRun->Settings().Count);
  // E.g. 250 finished of a count of 1000 gives 250, shown as 25 %.
  pbProgress->setValue(static_cast<int>(count == 0 ? 0 : c.Finished * 1000 / count));
  lblSent->setText(CountText(c.Sent));
  lblReceived->setText(CountText(c.Received));
  lblLost->setText(CountText(c.Lost));
  lblOutOfOrder->setText(CountText(c.OutOfOrder));
  lblCorrupted->setText(CountText(c.Corrupted));
  lblDuplicates->setText(CountText(c.Duplicates));
  const LatencyStats::Summary s = FRun->Latencies().Summarize();
  // Until a latency is measured every latency label shows a dash; three decimals here, two in the
  // summary line.
  const auto ms = [&](double us) { return s.Count == 0 ? QStringLiteral("–") : MillisecondsText(us, 3); };
  lblMin->setText(ms(static_cast<double>(s.MinUs)));
  lblMedian->setText(ms(static_cast<double>(s.MedianUs)));
  lblMean->setText(ms(s.MeanUs));
  lblP95->setText(ms(static_cast<double>(s.P95Us)));
  lblP99->setText(ms(static_cast<double>(s.P99Us)));
  lblMax->setText(ms(static_cast<double>(s.MaxUs)));
  lblJitter->setText(ms(s.JitterUs));
  lblPeakToPeak->setText(ms(static_cast<double>(s.PeakToPeakUs)));
  lblMeanDeviation->setText(ms(s.MeanAbsoluteDeviationUs));
  // The charts cost more: drawn every few refreshes, and at the end.
  if (FFiguresSinceCharts == 0) Charts->Show(*FRun);
  // With 500 and 100 ms the cycle is five: charts on refreshes 0, 5, 10…, that is every half
  // second.
  FFiguresSinceCharts = (FFiguresSinceCharts + 1) % (ChartsIntervalMs / FiguresIntervalMs);
}

void ConnectionTestWindow::SaveCsv() {
  if (Running() || !FRun || FRun->Records().empty()) return;
  QString folder = FPrefs.CsvFolder;
  // The last folder used if it still exists, else Documents, else the home folder.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(folder).isDir()) folder = QDir::homePath();
  }
  // The default name carries the current local date and time, so successive saves get different
  // names.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
  const QString path =
      FDialogs.AskSavePath(this, QStringLiteral("Enregistrer les mesures du test de liaison"),
                           QDir(folder).filePath(QStringLiteral("orvalis-liaison-%1.csv").arg(stamp)), kCsvFilter);
  if (path.isEmpty()) return;
  // Remembered as soon as a path is chosen, even when the save then fails.
  FPrefs.CsvFolder = QFileInfo(path).absolutePath();
  SavePrefs();
  const QString error = SaveCsvTo(path);
  // The error text has no final period; it is added here and in SaveCsvTo.
  if (!error.isEmpty()) FDialogs.Warn(this, error + QLatin1Char('.'));
}

QString ConnectionTestWindow::SaveCsvTo(const QString& path) {
  if (!FRun) return QStringLiteral("Aucun test à enregistrer");
  const QString error = SaveConnectionTestCsv(*FRun, FRunRoute, path);
  // The outcome is shown in the window as well, a success with the path in native separators.
  lblMessage->setText(error.isEmpty() ? QStringLiteral("Mesures enregistrées dans %1.").arg(QDir::toNativeSeparators(path))
                                      : error + QLatin1Char('.'));
  return error;
}

void ConnectionTestWindow::closeEvent(QCloseEvent* event) {
  // Closing stops a run going on, and the close is always accepted.
  StopRun();
  event->accept();
}

void ConnectionTestWindow::showEvent(QShowEvent* event) {
  // The chosen devices may have changed while the window was hidden.
  ShowRoute();
  QWidget::showEvent(event);
}
