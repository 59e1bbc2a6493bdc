// Receive monitor and event log: shows the input port's activity, counts the
// messages the port manager takes from it, feeds the loop test and writes one
// decoded line per message; the lines of sent messages and of the port
// manager.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <climits>

#include "LogDisplay.h"
#include "LogView.h"
#include "MessageText.h"
#include "MidiIn.h"
#include "StatusBar.h"
#include "frmMain.h"
#include "rmLed.h"
#include "uComm.h"
#include "uUserPrefs.h"

int32_t MidiInCount = 0;
uint8_t LoopRxStatus = 0;
uint8_t LoopRxData1 = 0;
uint8_t LoopRxData2 = 0;

namespace {

// Counters are redrawn at most once per screen frame while a drain runs.
constexpr qint64 kFrameMs = 16;

void SaturatingIncrement(int32_t& count) {
  if (count < INT32_MAX) ++count;
}

}  // namespace

QString TfmMain::LogTimeStamp() const { return LogTimeStampText(LogTimeOfDay()); }

QString TfmMain::LogTimeStampOf(const TMyMidiEvent& Event) const {
  return LogTimeStampText(TimeOfDayBefore(LogTimeOfDay(), LogEventAgeUs(Event.TimeUs)));
}

QString TfmMain::Log_Text() const { return MemoLog->Model()->Text(); }

bool TfmMain::RxPaused() const { return btnRxPause->property("Tag").toInt() == 1; }

void TfmMain::MidiInMidiInput(QObject*) {
  // Lines and counter repaints are gathered until MidiInTaken and shown once
  // per frame meanwhile; the result is the same as logging and drawing after
  // every message.
  ++FLogBatchDepth;
  if (ShuttingDown) return;
  if (!TimerMidiIn->isActive()) TimerMidiIn->start();
  const bool ledWasOn = LedMidiIn->LedOn();
  LedMidiIn->SetLedOn(true);
  // Pending window messages are processed so that the lit LED shows; when
  // it was lit already there is nothing new to show (under steady traffic,
  // most passes). A notification handled inside this pass takes the input
  // itself; one level of nesting is enough for that, deeper passes would
  // only stack up.
  if (!ledWasOn && FInputDrainDepth == 0) {
    ++FInputDrainDepth;
    struct TDepthGuard {
      int& depth;
      ~TDepthGuard() { --depth; }
    } guard{FInputDrainDepth};
    QCoreApplication::processEvents();
  }
}

void TfmMain::MidiInMessage(const TMyMidiEvent& Event) {
  if (LoopTestRunning) {
    LoopRxStatus = Event.MidiMessage;
    LoopRxData1 = Event.Data1;
    LoopRxData2 = Event.Data2;
  }
  Display->Observe(Event);
  if (!RxPaused()) Log_Add_MidiInEvent(Event);
  SaturatingIncrement(MidiInCount);
  if (!FSinceCounterPaint.isValid() || FSinceCounterPaint.elapsed() >= kFrameMs) ShowInput();
}

void TfmMain::MidiInTaken() {
  if (FLogBatchDepth > 0) --FLogBatchDepth;
  try {
    ShowInput();
  } catch (...) {
    // Lines that could not be appended are lost; the next pass shows the counters.
  }
}

void TfmMain::ShowInput() {
  if (!FLogPending.isEmpty()) {
    QStringList lines;
    lines.swap(FLogPending);
    AppendLogLines(lines);
  }
  GUI_Refresh();
}

// Once per lost message: the lamp, and in the status bar how many were lost
// since the start or the last Reset ("au moins" when the driver did not say
// how many it dropped).
void TfmMain::MidiInOverflow(QObject*) {
  LedMidiErr->SetLedOn(true);
  ++FInputLost;
  const bool uncounted = MidiInPort && MidiInPort->LossUncounted();
  sbMain->SetPanelText(1, (uncounted ? QStringLiteral("Messages MIDI In perdus : au moins %1")
                                     : QStringLiteral("Messages MIDI In perdus : %1"))
                              .arg(FInputLost));
}

void TfmMain::MidiOutMidiOutput(QObject*) {}

void TfmMain::MidiOutSent(const QString& Text, bool LogIt) {
  if (LogIt) {
    Log_Add_MidiOutEvent(Text);
  }
  LedMidiOut->SetLedOn(true);
  if (!TimerMidiOut->isActive()) TimerMidiOut->start();
  GUI_Refresh();
}

void TfmMain::MidiOutRefused(const QString& Text, bool LogIt) {
  if (LogIt) Log_Add_MidiOutEvent(Text);
}

void TfmMain::Log_Add_MidiInEvent(const TMyMidiEvent& Event) {
  const LogDisplay::Shown shown = Display->ShowIncoming(Event.MidiMessage, Event.Data1, Event.Data2);
  if (shown.Hidden) return;
  const QString text = MidiInEventText(Event) + shown.Details;
  const QString stamp = cbDTflag->isChecked() ? LogTimeStampOf(Event) : QString();
  AddLogLine(stamp.isEmpty() ? text : stamp + text);
  if (!shown.PairLine.isEmpty()) AddLogLine(stamp + shown.PairLine);
}

void TfmMain::Log_Add_MidiOutEvent(const QString& Text) {
  const QString line = MidiOutLineText(Text);
  const LogDisplay::Shown shown = Display->ShowOutgoing(Text);
  if (shown.Hidden) return;
  Log_AddLine(line + shown.Details);
  if (!shown.PairLine.isEmpty()) Log_AddLine(shown.PairLine);
}

void TfmMain::Log_AddLine(const QString& Text) {
  AddLogLine(cbDTflag->isChecked() ? LogTimeStamp() + Text : Text);
}

void TfmMain::AddLogLine(const QString& line) {
  if (FLogBatchDepth > 0) {
    FLogPending << line;
  } else {
    AppendLogLines({line});
  }
}

void TfmMain::AppendLogLines(const QStringList& Lines) { MemoLog->Model()->AppendLines(Lines, LogMaxEvents); }

void TfmMain::Log_AddNotice(const QString& Text) { MemoLog->Model()->AppendLine(Text); }

void TfmMain::btnLogClearClick(QObject*) { MemoLog->Clear(); }

void TfmMain::btnRxPauseClick(QObject*) {
  const int tag = RxPaused() ? 0 : 1;
  btnRxPause->setProperty("Tag", tag);
  lblMidiInPaused->setVisible(tag == 1);
}

void TfmMain::cbMidiInFilterTimeCodeClick(QObject*) {
  if (!MidiInPort) return;
  TMidiMsgFilter filter = MidiInPort->FilteredMessages();
  if (cbMidiInFilterTimeCode->isChecked()) {
    filter.Include(msgMidiTimeCode);
  } else {
    filter.Exclude(msgMidiTimeCode);
  }
  MidiInPort->SetFilteredMessages(filter);
}

void TfmMain::seLogMaxEventsChange(QObject*) { LogMaxEvents = seLogMaxEvents->value(); }
