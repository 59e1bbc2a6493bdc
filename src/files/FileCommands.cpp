/*
 * Carries out the window's file commands: saving the log, recording the traffic to a file while it
 * runs, keeping and saving received SysEx, and opening the SysEx file sender. The port manager's
 * signals reach Receive and RecordSent, which give every received event to the SysEx store and,
 * while a recorder exists, append time-stamped lines to it. Folders and the send pause live in
 * FilePrefs, read on first use and written after each choice. Each command ending in As asks the
 * user through Dialogs, then calls the matching To method, which returns an error text, empty on
 * success. FormCloseQuery has to run before the window closes.
 */
#include "FileCommands.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include "FileTexts.h"
#include "IniFile.h"
#include "MessageText.h"
#include "MidiCallback.h"
#include "MidiPortManager.h"
#include "MidiType.h"
#include "ReceivedSysexStore.h"
#include "StatusBar.h"
#include "SysexFileSender.h"
#include "TrafficRecorder.h"
#include "WholeFile.h"
#include "uUserPrefs.h"

namespace {

// Filters for the save dialogs: the proposed type first, then all files.
const QString kTextFilter = QStringLiteral("Fichiers texte (*.txt);;Tous les fichiers (*)");
const QString kSysexFilter = QStringLiteral("Fichiers SysEx (*.syx);;Tous les fichiers (*)");

// Labels start hidden and are shown only when there is something to report.
QLabel* NewStatusLabel(QWidget* bar) {
  auto* label = new QLabel(bar);
  label->setStyleSheet(QStringLiteral("color: #C00000;"));
  label->hide();
  return label;
}

}  // namespace

FileCommands::FileCommands(FileCommandsHost host)
    : QObject(host.Window),
      FHost(std::move(host)),
      FReceivedSysex(new ReceivedSysexStore(ReceivedSysexStore::DefaultCapacity, this)),
      FStatusTimer(new QTimer(this)),
      FPauseSaveTimer(new QTimer(this)) {
  // A pause stepped with the arrows or the wheel is written once it settles.
  FPauseSaveTimer->setSingleShot(true);
  // Each step restarts the single-shot timer, so only the last value is written, once the steps
  // have stopped for this long.
  FPauseSaveTimer->setInterval(PauseSaveDelayMs);
  connect(FPauseSaveTimer, &QTimer::timeout, this, &FileCommands::SavePrefs);
  lblRecording = NewStatusLabel(FHost.StatusBar);
  lblSysexDropped = NewStatusLabel(FHost.StatusBar);
  // Permanent widgets stay on the status bar while temporary messages come and go.
  FHost.StatusBar->addPermanentWidget(lblSysexDropped);
  FHost.StatusBar->addPermanentWidget(lblRecording);
  FStatusTimer->setInterval(StatusIntervalMs);
  connect(FStatusTimer, &QTimer::timeout, this, &FileCommands::UpdateRecordingStatus);

  // Once the store drops its oldest messages, the label stays until the log is cleared.
  connect(FReceivedSysex, &ReceivedSysexStore::OldestDropped, this, [this] {
    lblSysexDropped->setText(QStringLiteral("SysEx reçus : anciens retirés"));
    lblSysexDropped->setToolTip(QStringLiteral("Les SysEx reçus les plus anciens sont retirés : la mémoire est limitée à %1.")
                                    .arg(ByteSizeText(FReceivedSysex->Capacity())));
    lblSysexDropped->show();
  });
  // Clearing the log also empties the SysEx store, so a save afterwards holds only what came
  // later.
  connect(FHost.LogClearButton, &QAbstractButton::clicked, this, [this] {
    FReceivedSysex->Clear();
    lblSysexDropped->hide();
  });

  // Refused messages are recorded like sent ones, so the file shows them too.
  connect(&MidiPorts(), &TMidiPortManager::MessageArrived, this, &FileCommands::Receive);
  connect(&MidiPorts(), &TMidiPortManager::MessageSent, this, &FileCommands::RecordSent);
  connect(&MidiPorts(), &TMidiPortManager::MessageRefused, this, &FileCommands::RecordSent);
}

void FileCommands::Receive(const TMyMidiEvent& event) {
  FReceivedSysex->Feed(event);
  // Every received event reaches the store, whether or not a recording runs.
  if (FRecorder) FRecorder->Append(FHost.TimeStampOf(event) + MidiInEventText(event));
}

void FileCommands::RecordSent(const QString& text) {
  if (FRecorder) FRecorder->Append(FHost.TimeStamp() + MidiOutLineText(text));
}

// The sender window has the main window as parent, not this object, so it is deleted here rather
// than with this object's children.
FileCommands::~FileCommands() {
  // The window's members may be gone already (this object goes with the
  // window's children): only what this object owns is touched here.
  delete FSender.data();
}

FilePrefs& FileCommands::Prefs() {
  // Read only once, so PrefsFileName has to be set before the first call.
  if (!FPrefs) FPrefs = FilePrefs::Load(PrefsFileName);
  return *FPrefs;
}

void FileCommands::SavePrefs() {
  // With no file name the choices are kept in memory only.
  if (PrefsFileName.isEmpty()) return;
  try {
    Prefs().Save(PrefsFileName);
  } catch (const EIniWriteError&) {
    // A preferences file that cannot be written only means the choice is not
    // remembered, as with the program's other preferences.
  }
}

QString FileCommands::FolderOr(const QString& folder) {
  // A remembered folder that no longer exists gives way to the documents folder, then to the home
  // folder.
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString FileCommands::ProposedPath(const QString& folder, const QString& kind, const QString& extension) {
  // The time to the second keeps names proposed a second apart distinct.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
  return QDir(folder).filePath(QStringLiteral("orvalis-%1-%2.%3").arg(kind, stamp, extension));
}

// --- The log ---

void FileCommands::SaveLogAs() {
  const QString path = Dialogs.AskSavePath(FHost.Window, QStringLiteral("Enregistrer le journal"),
                                           ProposedPath(FolderOr(Prefs().LogFolder), QStringLiteral("journal"),
                                                        QStringLiteral("txt")),
                                           kTextFilter);
  if (path.isEmpty()) return;
  // The folder is remembered even if writing the file then fails.
  Prefs().LogFolder = QFileInfo(path).absolutePath();
  SavePrefs();
  const QString error = SaveLogTo(path);
  if (!error.isEmpty()) Dialogs.Warn(FHost.Window, error + QLatin1Char('.'));
}

QString FileCommands::SaveLogTo(const QString& path) {
  QString text = FHost.LogText();
  // A non-empty text always ends with a newline in the file.
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
  return WriteWholeFile(path, text.toUtf8());
}

// --- The traffic ---

bool FileCommands::Recording() const { return FRecorder && FRecorder->Running(); }

void FileCommands::RecordTrafficAs() {
  // One recording at a time; the command is also disabled while one runs.
  if (FRecorder) return;
  const QString path = Dialogs.AskSavePath(FHost.Window, QStringLiteral("Enregistrer le trafic"),
                                           ProposedPath(FolderOr(Prefs().TrafficFolder), QStringLiteral("trafic"),
                                                        QStringLiteral("txt")),
                                           kTextFilter);
  if (path.isEmpty()) return;
  Prefs().TrafficFolder = QFileInfo(path).absolutePath();
  SavePrefs();
  const QString error = RecordTrafficTo(path);
  // No period is added here, as both error texts of RecordTrafficTo already end with one.
  if (!error.isEmpty()) Dialogs.Warn(FHost.Window, error);
}

QString FileCommands::RecordTrafficTo(const QString& path) {
  if (FRecorder) return QStringLiteral("Un enregistrement du trafic est déjà en cours.");
  auto recorder = std::make_unique<TrafficRecorder>(path);
  // A recorder that could not start is destroyed on return and FRecorder stays empty.
  if (!recorder->Running()) {
    return QStringLiteral("Impossible d'enregistrer le trafic dans %1 : %2.")
        .arg(QFileInfo(path).fileName(), recorder->Failure());
  }
  FRecorder = std::move(recorder);
  FStatusTimer->start();
  // The label is shown at once; the timer then refreshes the written size every StatusIntervalMs.
  UpdateRecordingStatus();
  UpdateActions();
  return {};
}

void FileCommands::StopTrafficRecording() { EndRecording(); }

void FileCommands::UpdateRecordingStatus() {
  if (!FRecorder) return;
  // A recorder that stopped by itself is ended at the next tick, so its failure gets reported.
  if (!FRecorder->Running()) {
    EndRecording();
    return;
  }
  lblRecording->setText(QStringLiteral("\u25CF Enregistrement du trafic : %1").arg(ByteSizeText(FRecorder->BytesWritten())));
  lblRecording->setToolTip(QDir::toNativeSeparators(FRecorder->Path()));
  lblRecording->show();
}

// Failure, file name and size are read before the recorder is destroyed; without a failure the
// label simply goes, otherwise it keeps the reason and a warning says how many bytes the file
// keeps.
void FileCommands::EndRecording() {
  if (!FRecorder) return;
  FRecorder->Stop();
  const QString failure = FRecorder->Failure();
  const QString name = QFileInfo(FRecorder->Path()).fileName();
  const qint64 written = FRecorder->BytesWritten();
  FRecorder.reset();
  FStatusTimer->stop();
  UpdateActions();
  if (failure.isEmpty()) {
    lblRecording->hide();
    return;
  }
  const QString text = QStringLiteral("Enregistrement du trafic arrêté : %1.").arg(failure);
  lblRecording->setText(text);
  lblRecording->show();
  Dialogs.Warn(FHost.Window, text + QStringLiteral("\n%1 garde les %2 enregistrés jusque-là.")
                                    .arg(name, ByteCountText(written)));
}

void FileCommands::UpdateActions() {
  // Either action may be absent; a missing one is skipped.
  if (FHost.RecordTraffic) FHost.RecordTraffic->setEnabled(!FRecorder);
  if (FHost.StopTraffic) FHost.StopTraffic->setEnabled(FRecorder != nullptr);
}

// --- Received system-exclusive messages ---

void FileCommands::SaveReceivedSysexAs() {
  const ReceivedSysexStore& store = *FReceivedSysex;
  // With nothing received, the user is warned instead of getting an empty file.
  if (store.Count() == 0) {
    Dialogs.Warn(FHost.Window, QStringLiteral("Aucun SysEx reçu depuis le début ou « Effacer »."));
    return;
  }
  QString text = QStringLiteral("%1 SysEx reçus, %2 en tout.")
                     .arg(GroupedNumber(store.Count()), ByteCountText(store.TotalBytes()));
  // One message gets the singular text in place of the plural.
  if (store.Count() == 1) text = QStringLiteral("1 SysEx reçu, %1.").arg(ByteCountText(store.TotalBytes()));
  if (store.DroppedCount() == 1) {
    text += QStringLiteral("\nLe plus ancien a été retiré (mémoire limitée à %1).").arg(ByteSizeText(store.Capacity()));
  } else if (store.DroppedCount() > 1) {
    text += QStringLiteral("\nLes %1 plus anciens ont été retirés (mémoire limitée à %2).")
                .arg(GroupedNumber(store.DroppedCount()), ByteSizeText(store.Capacity()));
  }
  // The user sees the count and any dropped messages before choosing a file, and can stop there.
  if (!Dialogs.Confirm(FHost.Window, text, QStringLiteral("Enregistrer…"))) return;
  const QString path = Dialogs.AskSavePath(FHost.Window, QStringLiteral("Enregistrer les SysEx reçus"),
                                           ProposedPath(FolderOr(Prefs().SysexSaveFolder), QStringLiteral("sysex"),
                                                        QStringLiteral("syx")),
                                           kSysexFilter);
  if (path.isEmpty()) return;
  Prefs().SysexSaveFolder = QFileInfo(path).absolutePath();
  SavePrefs();
  const QString error = SaveReceivedSysexTo(path);
  if (!error.isEmpty()) Dialogs.Warn(FHost.Window, error + QLatin1Char('.'));
}

QString FileCommands::SaveReceivedSysexTo(const QString& path) { return FReceivedSysex->SaveTo(path); }

// --- Sending a file ---

void FileCommands::ShowSysexFileSender() {
  // Made on first call only, so its folder, pause and connections are set once; later calls just
  // bring it to the front.
  if (!FSender) {
    FSender = new SysexFileSender(Dialogs, FHost.Window);
    FSender->SetFolder(FolderOr(Prefs().SysexSendFolder));
    FSender->SetPauseMs(Prefs().SendPauseMs);
    FSender->SetOutputNameSource([] { return MidiPorts().ChosenDevice(mpkOut); });
    connect(&MidiPorts(), &TMidiPortManager::DeviceChosen, FSender, &SysexFileSender::ShowOutputName);
    connect(&MidiPorts(), &TMidiPortManager::ListsChanged, FSender, &SysexFileSender::ShowOutputName);
    connect(FSender, &SysexFileSender::FolderChosen, this, [this](const QString& folder) {
      Prefs().SysexSendFolder = folder;
      SavePrefs();
    });
    // The folder is written at once, the pause through the settling timer.
    connect(FSender, &SysexFileSender::PauseChanged, this, [this](int ms) {
      Prefs().SendPauseMs = ms;
      FPauseSaveTimer->start();
    });
  }
  FSender->show();
  FSender->raise();
  FSender->activateWindow();
}

SysexFileSender* FileCommands::Sender() const { return FSender.data(); }

void FileCommands::FormCloseQuery() {
  if (FSender) {
    FSender->StopSend();
    FSender->close();
  }
  if (FRecorder) EndRecording();
  // A pause still waiting for its timer is written now, as the timer may not fire again before the
  // program ends.
  if (FPauseSaveTimer->isActive()) {
    FPauseSaveTimer->stop();
    SavePrefs();
  }
}
