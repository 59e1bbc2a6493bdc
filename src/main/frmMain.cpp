/*
 * Builds the main window: menus, three fixed-height panels of absolutely placed controls above the
 * log, and the status bar. It then wires the actions and buttons to their handlers, the port
 * manager's signals to the window, and the file commands to their actions. The steps must run in
 * this order: FileCommands and LogDisplay take widgets and actions that exist only once menus,
 * panels and status bar are made. FormCreate then loads the preferences and opens the remembered
 * devices. On close, FormCloseQuery stops the running work and saves the preferences, and it may
 * refuse the close once when the save fails.
 */
#include "frmMain.h"

#include <chrono>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>

#include "AccessibleWidgets.h"
#include "CounterDisplay.h"
#include "ConnectionTestWindow.h"
#include "FileCommands.h"
#include "FramePacer.h"
#include "HexSpinBox.h"
#include "LogDisplay.h"
#include "LogView.h"
#include "MidiPortManager.h"
#include "OrvalisApplication.h"
#include "StatusBar.h"
#include "StatusShape.h"
#include "frmAbout.h"
#include "frmSendBulk.h"
#include "rmLed.h"
#include "uComm.h"
#include "uDeviceWatch.h"
#include "uUserPrefs.h"

// Cleared by the destructor only when it still points at that window.
TfmMain* fmMain = nullptr;

namespace {

constexpr int kDevIOHeight = 97;
constexpr int kTxHeight = 150;
constexpr int kRxHeight = 78;
constexpr int kStatusBarHeight = 19;
constexpr int kClientWidth = 564;
constexpr int kClientHeight = 442;
// The in and out lamps stay lit for this long after their timer is started.
constexpr int kLedIntervalMs = 100;

// The fixed height leaves all remaining height of the vertical layout to the log, which is added
// with stretch 1.
QFrame* NewPanel(QWidget* parent, int height) {
  auto* panel = new QFrame(parent);
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  panel->setFixedHeight(height);
  return panel;
}

// adjustSize runs after the font change, so a bold caption gets the width of its bold text.
QLabel* NewLabel(QWidget* parent, const QString& text, int x, int y, bool bold = false) {
  auto* label = new QLabel(text, parent);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  label->move(x, y);
  label->adjustSize();
  return label;
}

// Returns the widget with its own type, so creating and placing a control takes one expression.
template <typename W>
W* Place(W* widget, int x, int y, int w, int h) {
  widget->setGeometry(x, y, w, h);
  return widget;
}

THexSpinBox* NewHexEdit(QWidget* parent, int value, int x, int y) {
  // The value is set before ConnectHandlers runs, so it does not call edData11Change.
  auto* edit = Place(new THexSpinBox(parent), x, y, 58, 23);
  edit->setValue(value);
  edit->setReadOnly(true);  // made editable at the end of creation
  return edit;
}

QSpinBox* NewDelayEdit(QWidget* parent, int x, int y) {
  auto* edit = Place(new QSpinBox(parent), x, y, 70, 23);
  // A negative wait would become about 49 days; the delays run from 0 to an hour.
  edit->setRange(0, 3'600'000);
  edit->setSingleStep(100);
  // The spin box steps by 100 from a start of 1000.
  edit->setValue(1000);
  return edit;
}

TrmLed* NewLed(QWidget* parent, int x, int y) {
  auto* led = new TrmLed(parent);
  led->SetBounds(x, y, TrmLed::DefaultSize, TrmLed::DefaultSize);
  return led;
}

}  // namespace

TfmMain::TfmMain(std::function<QString()> prefsFileNameSource, QWidget* parent)
    : QMainWindow(parent),
      LogTimeOfDay([] { return QTime::currentTime(); }),
      LogEventAgeUs([](uint64_t timeUs) -> uint64_t {
        // The steady clock's time since its epoch in microseconds, the same scale the events'
        // times are compared with.
        const auto now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                   std::chrono::steady_clock::now().time_since_epoch())
                                                   .count());
        // A time of 0, or one not before now, gives 0. For example, now 5,000,000 and timeUs
        // 4,990,000 give an age of 10,000.
        return timeUs != 0 && timeUs < now ? now - timeUs : 0;
      }),
      FPrefsFileNameSource(std::move(prefsFileNameSource)) {
  // Runs before any widget is made.
  Accessibility_Install();
  setWindowTitle("Orvalis");
  QFont font("Arial");
  font.setPixelSize(11);
  setFont(font);

  // The menus come first: the file actions, mnuView and mnuEdit are handed to FileCommands and
  // LogDisplay below.
  CreateMenus();

  auto* central = new QWidget(this);
  central->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The panels are made with the window as parent and moved into the central widget below, in
  // layout order from top to bottom.
  CreateDevicePanel();
  CreateTransmitPanel();
  CreateReceivePanel();
  MemoLog = new TLogView(central);
  for (QWidget* section : {static_cast<QWidget*>(pnlDevIO), static_cast<QWidget*>(pnlMidiTx),
                           static_cast<QWidget*>(pnlMidiRx)}) {
    section->setParent(central);
    layout->addWidget(section);
  }
  // The only stretched item: the log takes whatever height the fixed panels leave.
  layout->addWidget(MemoLog, 1);
  setCentralWidget(central);

  // Placed over the central widget outside the layout. It is shown only when every section is
  // hidden, so all sections can be shown again.
  btnViewAll = Place(new QPushButton("Afficher toutes les sections", central), 16, 16, 169, 25);
  btnViewAll->hide();

  sbMain = new TStatusBar(this, {50, 600});
  sbMain->setFixedHeight(kStatusBarHeight);
  setStatusBar(sbMain);

  // Neither timer is single-shot; each handler stops its own timer on the first timeout.
  TimerMidiIn = new QTimer(this);
  TimerMidiIn->setInterval(kLedIntervalMs);
  TimerMidiOut = new QTimer(this);
  TimerMidiOut->setInterval(kLedIntervalMs);

  // Every FileCommandsHost member must be set, so this waits for the status bar, btnLogClear and
  // both traffic actions to exist. It also runs before ConnectHandlers, which binds the file
  // actions to Files.
  Files = new FileCommands({this, sbMain, btnLogClear, ActFileRecordTraffic, ActFileStopTraffic,
                            [this] { return Log_Text(); }, [this] { return LogTimeStamp(); },
                            [this](const TMyMidiEvent& event) { return LogTimeStampOf(event); }});
  ConnectPortManager();
  ConnectHandlers();
  SetUpKeyboardAndAccessibility();
  Display = new LogDisplay({this, mnuView, mnuEdit, MemoLog, pnlMidiRx, sbMain, btnViewAll, cbMidiInFilterTimeCode});
  new TFramePacer(this);
  // The hook writes preferences into the log limit and both device lists; the destructor removes
  // it so it never reaches a destroyed window.
  Prefs_SetMainWindowHook([this] { Prefs_ApplyToWidgets(seLogMaxEvents, cbMIDIIn, cbMIDIOut); });
  // Lets eventFilter see the application's Quit event.
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);

  // The client size plus the menu bar's height, since the menu bar takes part of the window.
  resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
  setMinimumSize(kClientWidth, 160);
  // Centres the window on the primary screen's available area, leaving it where it is when there
  // is no screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(area.center());
    move(frame.topLeft());
  }
}

TfmMain::~TfmMain() {
  Prefs_SetMainWindowHook(nullptr);
  if (fmMain == this) fmMain = nullptr;
}

void TfmMain::CreateMenus() {
  // Captions carry their mnemonic ('&' before the letter, not shown); the
  // hint repeats the caption as it shows. The standard keys (Quit, Save,
  // Copy, HelpContents) are written out: the desktop's key scheme may lack
  // some (Quit has none on some desktops).
  auto action = [this](const QString& caption, bool hintIsCaption, const QKeySequence& shortcut = {}) {
    auto* act = new QAction(caption, this);
    // The status tip drops every '&', so "A&rrêter l'enregistrement du trafic" shows as "Arrêter
    // l'enregistrement du trafic".
    if (hintIsCaption) act->setStatusTip(QString(caption).remove(QLatin1Char('&')));
    act->setShortcut(shortcut);
    return act;
  };
  ActAppClose = action("&Quitter", true, QKeySequence(Qt::CTRL | Qt::Key_Q));
  ActFileSaveLog = action("Enregistrer le &journal…", true, QKeySequence(Qt::CTRL | Qt::Key_S));
  ActFileRecordTraffic = action("Enregistrer le &trafic…", true);
  ActFileStopTraffic = action("A&rrêter l'enregistrement du trafic", true);
  // Starts disabled, since no recording runs when the window opens.
  ActFileStopTraffic->setEnabled(false);
  ActFileSaveSysex = action("Enregistrer les &SysEx reçus…", true);
  ActToolsSendSysexFile = action("&Envoyer un fichier SysEx…", true);
  ActEditCopy = action("&Copier", true, QKeySequence(Qt::CTRL | Qt::Key_C));
  ActToolsLoopTest = action("Test &boucle (sortie sur entrée)", true, QKeySequence(Qt::CTRL | Qt::Key_T));
  ActToolsConnectionTest = action("Test de &liaison…", true);
  ActToolsSendBulk = action("Envoi par &paquets", true, QKeySequence(Qt::CTRL | Qt::Key_B));
  ActViewDevIO = action("Voir section &Interfaces entrée/sortie", false, QKeySequence(Qt::CTRL | Qt::Key_1));
  ActViewTx = action("Voir section &Emission données MIDI", false, QKeySequence(Qt::CTRL | Qt::Key_2));
  ActViewRx = action("Voir section &Réception données MIDI", false, QKeySequence(Qt::CTRL | Qt::Key_3));
  ActViewAll = action("Voir &toutes les sections", false, QKeySequence(Qt::CTRL | Qt::Key_0));
  ActAppHelp = action("&Index de l'aide", true, QKeySequence(Qt::Key_F1));
  ActAppAbout = action("&A propos...", true);
  // All three sections start shown, which matches the panels' initial visibility.
  for (QAction* view : {ActViewDevIO, ActViewTx, ActViewRx}) {
    view->setCheckable(true);
    view->setChecked(true);
  }
  // Help starts disabled; the action is still bound to F1.
  ActAppHelp->setEnabled(false);

  mnuFile = menuBar()->addMenu("&Fichier");
  mnuFile->addAction(ActFileSaveLog);
  mnuFile->addAction(ActFileRecordTraffic);
  mnuFile->addAction(ActFileStopTraffic);
  mnuFile->addAction(ActFileSaveSysex);
  mnuFile->addSeparator();
  mnuFile->addAction(ActAppClose);
  mnuEdit = menuBar()->addMenu("&Edition");
  mnuEdit->addAction(ActEditCopy);
  mnuTools = menuBar()->addMenu("&Outils");
  mnuTools->addAction(ActToolsLoopTest);
  mnuTools->addAction(ActToolsConnectionTest);
  mnuTools->addAction(ActToolsSendBulk);
  mnuTools->addAction(ActToolsSendSysexFile);
  mnuView = menuBar()->addMenu("&Affichage");
  mnuView->addAction(ActViewDevIO);
  mnuView->addAction(ActViewTx);
  mnuView->addAction(ActViewRx);
  mnuView->addSeparator();
  mnuView->addAction(ActViewAll);
  mnuHelp = menuBar()->addMenu("A&ide");
  mnuHelp->addAction(ActAppHelp);
  mnuHelp->addSeparator();
  mnuHelp->addAction(ActAppAbout);
}

// Coordinates are relative to the panel, and each row puts the state shape, the device list, the
// counter and the lamps side by side.
void TfmMain::CreateDevicePanel() {
  pnlDevIO = NewPanel(this, kDevIOHeight);
  QWidget* p = pnlDevIO;
  Label1 = NewLabel(p, "Interface entrée / sortie MIDI", 8, 8, true);

  shMidiIn = Place(new TShape(p), 16, 32, 17, 22);
  cbMIDIIn = Place(new QComboBox(p), 40, 32, 249, 22);
  cntMidiIn = Place(new TCounterDisplay(p), 296, 32, 97, 22);
  LedMidiIn = NewLed(p, 405, 37);
  lblLedMidiIn = NewLabel(p, "MIDI In", 424, 37);
  LedMidiErr = NewLed(p, 477, 37);
  lblLedMidiErr = NewLabel(p, "Erreur MIDI", 496, 37);

  shMidiOut = Place(new TShape(p), 16, 64, 17, 22);
  cbMIDIOut = Place(new QComboBox(p), 40, 64, 249, 22);
  cntMidiOut = Place(new TCounterDisplay(p), 296, 64, 97, 22);
  LedMidiOut = NewLed(p, 405, 70);
  lblLedMidiOut = NewLabel(p, "MIDI Out", 424, 69);
  btnMidiReset = Place(new QPushButton("Reset", p), 477, 63, 68, 25);
}

void TfmMain::CreateTransmitPanel() {
  pnlMidiTx = NewPanel(this, kTxHeight);
  QWidget* p = pnlMidiTx;
  Label2 = NewLabel(p, "Emission données MIDI", 8, 7, true);
  lblData11 = NewLabel(p, "NoteOn", 16, 31);
  lblData12 = NewLabel(p, "Note", 80, 31);
  lblData13 = NewLabel(p, "Velocité", 144, 31);
  edData11 = NewHexEdit(p, 0x90, 16, 48);
  edData12 = NewHexEdit(p, 0x3C, 80, 48);
  edData13 = NewHexEdit(p, 0x40, 144, 48);
  lblData21 = NewLabel(p, "NoteOff", 16, 79);
  lblData22 = NewLabel(p, "Note", 80, 79);
  lblData23 = NewLabel(p, "Velocité", 144, 79);
  edData21 = NewHexEdit(p, 0x80, 16, 95);
  edData22 = NewHexEdit(p, 0x3C, 80, 95);
  edData23 = NewHexEdit(p, 0x00, 144, 95);

  btnMidiSendContinuous = Place(new QCheckBox("Envoi en continu", p), 208, 7, 110, 17);
  btnSendData1 = Place(new QPushButton("Envoyer NoteOn", p), 208, 47, 99, 23);
  // Hidden at creation, and nothing in this window's creation shows it.
  lblNoteOnNotEqualNoteOff = NewLabel(p, "NoteOn <> NoteOff", 208, 75, true);
  lblNoteOnNotEqualNoteOff->setStyleSheet("color: #FF0000;");
  lblNoteOnNotEqualNoteOff->hide();
  btnSendData2 = Place(new QPushButton("Envoyer NoteOff", p), 208, 95, 99, 23);

  cbMidiSendWithDelay = Place(new QCheckBox("avec délai", p), 328, 7, 81, 17);
  cbMidiSendWithDelay->setChecked(true);
  // Checked and disabled, so this box cannot be turned off.
  cbMidiSendWithDelay->setEnabled(false);
  Label13 = NewLabel(p, "Avant NoteOn", 328, 31);
  edMidiSendDelayBeforeNoteOn = NewDelayEdit(p, 328, 48);
  Label14 = NewLabel(p, "Avant NoteOff", 328, 79);
  edMidiSendDelayBeforeNoteOff = NewDelayEdit(p, 328, 95);

  rbSendNote = Place(new QRadioButton("Note", p), 16, 127, 60, 17);
  rbSendCC = Place(new QRadioButton("Control Change", p), 88, 127, 106, 17);
  rbSendPC = Place(new QRadioButton("Program Change", p), 200, 127, 113, 17);
  rbSendOther = Place(new QRadioButton("Autre", p), 328, 127, 73, 17);
  // Set while no handler is connected, so FormCreate calls rbSendNoteClick itself to apply this
  // default.
  rbSendNote->setChecked(true);

  Bevel1 = Place(new QFrame(p), 416, 7, 2, 137);
  Bevel1->setFrameShape(QFrame::VLine);
  Bevel1->setFrameShadow(QFrame::Sunken);

  Label6 = NewLabel(p, "Transport", 424, 6, true);
  cbMidiSendRT = Place(new QCheckBox("Commandes RT", p), 431, 32, 113, 17);
  cbMidiSendMMC = Place(new QCheckBox("Commandes MMC", p), 431, 48, 113, 17);
  cbMidiSendMCP = Place(new QCheckBox("Commandes MCP", p), 431, 64, 113, 17);
  // Like the Note radio, this default is applied in FormCreate through cbMidiSendRTClick.
  cbMidiSendMMC->setChecked(true);
  btnSendRTStart = Place(new QPushButton("Play", p), 431, 87, 59, 25);
  btnSendRTRec = Place(new QPushButton("Rec", p), 494, 87, 59, 25);
  btnSendRTStop = Place(new QPushButton("Stop", p), 431, 113, 59, 25);
  btnSendRTContinue = Place(new QPushButton("Continue", p), 494, 113, 59, 25);
}

void TfmMain::CreateReceivePanel() {
  pnlMidiRx = NewPanel(this, kRxHeight);
  QWidget* p = pnlMidiRx;
  Label5 = NewLabel(p, "Messages MIDI reçus et envoyés (les plus récents en fin de liste)", 8, 7, true);
  seLogMaxEvents = Place(new QSpinBox(p), 8, 27, 72, 23);
  // The log keeps from 1 to 10000 events, 400 at start.
  seLogMaxEvents->setRange(1, 10000);
  seLogMaxEvents->setSingleStep(1);
  seLogMaxEvents->setValue(400);
  Label7 = NewLabel(p, "Nb Max éven.", 86, 31);
  btnLogClear = Place(new QPushButton("Effacer", p), 193, 27, 74, 25);
  btnRxPause = Place(new QPushButton("Pause (Rx)", p), 273, 27, 74, 25);
  btnRxPause->setProperty("Tag", 0);
  cbDTflag = Place(new QCheckBox("Horodater", p), 8, 54, 78, 17);
  cbMidiInFilterTimeCode = Place(new QCheckBox("Filtrer TimeCode", p), 87, 54, 104, 17);
  lblMidiInPaused = Place(new QLabel("Réception MIDI plus prise en compte (pause)", p), 193, 55, 247, 14);
  QFont bold = lblMidiInPaused->font();
  bold.setBold(true);
  lblMidiInPaused->setFont(bold);
  lblMidiInPaused->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  lblMidiInPaused->setStyleSheet("color: #FF0000;");
  // Hidden at creation, like the NoteOn <> NoteOff warning.
  lblMidiInPaused->hide();
}

void TfmMain::ConnectHandlers() {
  auto onAction = [this](QAction* act, void (TfmMain::*handler)(QObject*)) {
    // Each handler receives the action as its sender, as the QObject* parameter of every handler
    // expects.
    connect(act, &QAction::triggered, this, [this, act, handler] { (this->*handler)(act); });
  };
  onAction(ActAppClose, &TfmMain::ActAppCloseExecute);
  onAction(ActEditCopy, &TfmMain::ActEditCopyExecute);
  onAction(ActToolsLoopTest, &TfmMain::ActToolsLoopTestExecute);
  onAction(ActToolsConnectionTest, &TfmMain::ActToolsConnectionTestExecute);
  onAction(ActToolsSendBulk, &TfmMain::ActToolsSendBulkExecute);
  onAction(ActViewAll, &TfmMain::ActViewAllExecute);
  onAction(ActAppAbout, &TfmMain::ActAppAboutExecute);
  // The file actions go straight to FileCommands, which owns what they act on.
  connect(ActFileSaveLog, &QAction::triggered, Files, &FileCommands::SaveLogAs);
  connect(ActFileRecordTraffic, &QAction::triggered, Files, &FileCommands::RecordTrafficAs);
  connect(ActFileStopTraffic, &QAction::triggered, Files, &FileCommands::StopTrafficRecording);
  connect(ActFileSaveSysex, &QAction::triggered, Files, &FileCommands::SaveReceivedSysexAs);
  connect(ActToolsSendSysexFile, &QAction::triggered, Files, &FileCommands::ShowSysexFileSender);
  // The view handlers invert the check mark themselves: undo the automatic
  // toggle of a checkable action first.
  for (auto [act, handler] : {std::pair{ActViewDevIO, &TfmMain::ActViewDevIOExecute},
                              std::pair{ActViewTx, &TfmMain::ActViewTxExecute},
                              std::pair{ActViewRx, &TfmMain::ActViewRxExecute}}) {
    connect(act, &QAction::triggered, this, [this, act = act, handler = handler](bool checked) {
      // Example: the user picks a checked action. Qt unchecks it and signals false, this line
      // checks it again, and the handler then unchecks it once.
      act->setChecked(!checked);
      (this->*handler)(act);
    });
  }

  auto onClick = [this](QPushButton* button, void (TfmMain::*handler)(QObject*)) {
    connect(button, &QPushButton::clicked, this, [this, button, handler] { (this->*handler)(button); });
  };
  onClick(btnViewAll, &TfmMain::btnViewAllClick);
  onClick(btnMidiReset, &TfmMain::btnMidiResetClick);
  onClick(btnSendData1, &TfmMain::btnSendData1Click);
  onClick(btnSendData2, &TfmMain::btnSendData2Click);
  onClick(btnSendRTStart, &TfmMain::btnSendRTStartClick);
  onClick(btnSendRTRec, &TfmMain::btnSendRTRecClick);
  onClick(btnSendRTStop, &TfmMain::btnSendRTStopClick);
  onClick(btnSendRTContinue, &TfmMain::btnSendRTContinueClick);
  onClick(btnLogClear, &TfmMain::btnLogClearClick);
  onClick(btnRxPause, &TfmMain::btnRxPauseClick);

  auto onToggle = [this](QCheckBox* box, void (TfmMain::*handler)(QObject*)) {
    // toggled also fires on setChecked from code, so FormCloseQuery's unchecking of the continuous
    // send runs its handler.
    connect(box, &QCheckBox::toggled, this, [this, box, handler] { (this->*handler)(box); });
  };
  onToggle(btnMidiSendContinuous, &TfmMain::btnMidiSendContinuousClick);
  onToggle(cbMidiSendWithDelay, &TfmMain::cbMidiSendWithDelayClick);
  onToggle(cbMidiSendRT, &TfmMain::cbMidiSendRTClick);
  // The three transport boxes share one handler, which receives the box that changed.
  onToggle(cbMidiSendMMC, &TfmMain::cbMidiSendRTClick);
  onToggle(cbMidiSendMCP, &TfmMain::cbMidiSendRTClick);
  onToggle(cbMidiInFilterTimeCode, &TfmMain::cbMidiInFilterTimeCodeClick);

  for (QRadioButton* radio : {rbSendNote, rbSendCC, rbSendPC, rbSendOther}) {
    connect(radio, &QRadioButton::toggled, this, [this, radio](bool checked) {
      // A switch toggles two radios, one off and one on. Only the one turned on runs the handler,
      // so it runs once per switch.
      if (checked) rbSendNoteClick(radio);
    });
  }
  for (THexSpinBox* edit : {edData11, edData12, edData13, edData21, edData22, edData23}) {
    // The six byte editors share one handler, which receives the editor that changed.
    connect(edit, &QSpinBox::valueChanged, this, [this, edit] { edData11Change(edit); });
  }
  connect(seLogMaxEvents, &QSpinBox::valueChanged, this, [this] { seLogMaxEventsChange(seLogMaxEvents); });

  // Index changes made from code are muted with QSignalBlocker in ConnectPortManager and
  // ShowChosenDevice, so only the user's choices reach these handlers.
  connect(cbMIDIIn, &QComboBox::currentIndexChanged, this, [this] { cbMIDIInChange(cbMIDIIn); });
  connect(cbMIDIOut, &QComboBox::currentIndexChanged, this, [this] { cbMIDIOutChange(cbMIDIOut); });

  connect(LedMidiErr, &TrmLed::clicked, this, [this] { LedMidiErrClick(LedMidiErr); });
  connect(TimerMidiIn, &QTimer::timeout, this, [this] { TimerMidiInTimer(TimerMidiIn); });
  connect(TimerMidiOut, &QTimer::timeout, this, [this] { TimerMidiOutTimer(TimerMidiOut); });

  connect(MemoLog, &TLogView::clicked, this, [this] { MemoLogClick(MemoLog); });
  connect(MemoLog, &TLogView::doubleClicked, this, [this] { MemoLogDblClick(MemoLog); });
  // Activation, by keyboard for example, acts as a double click.
  connect(MemoLog, &TLogView::activated, this, [this] { MemoLogDblClick(MemoLog); });
}

void TfmMain::SetUpKeyboardAndAccessibility() {
  // Names from the captions beside the controls.
  lblLedMidiIn->setBuddy(LedMidiIn);
  lblLedMidiOut->setBuddy(LedMidiOut);
  lblLedMidiErr->setBuddy(LedMidiErr);
  lblData11->setBuddy(edData11);
  lblData12->setBuddy(edData12);
  lblData13->setBuddy(edData13);
  lblData21->setBuddy(edData21);
  lblData22->setBuddy(edData22);
  lblData23->setBuddy(edData23);
  Label13->setBuddy(edMidiSendDelayBeforeNoteOn);
  Label14->setBuddy(edMidiSendDelayBeforeNoteOff);
  Label7->setBuddy(seLogMaxEvents);
  // The log and the receive panel are both named by the receive panel's title.
  MemoLog->setAccessibleName(Label5->text());
  // The sections by their titles.
  pnlDevIO->setAccessibleName(Label1->text());
  pnlMidiTx->setAccessibleName(Label2->text());
  pnlMidiRx->setAccessibleName(Label5->text());
  // Controls without a caption of their own. A device list is named by its
  // device (the name of a list on this platform's accessibility bus is its
  // shown text); the description says which list it is.
  shMidiIn->setAccessibleName(QStringLiteral("Port MidiIn"));
  shMidiOut->setAccessibleName(QStringLiteral("Port MidiOut"));
  for (auto [list, caption] : {std::pair{cbMIDIIn, QStringLiteral("Interface entrée MIDI")},
                               std::pair{cbMIDIOut, QStringLiteral("Interface sortie MIDI")}}) {
    list->setAccessibleName(caption);
    list->setAccessibleDescription(caption);
  }
  cntMidiIn->setAccessibleName(QStringLiteral("Compteur MIDI In"));
  cntMidiOut->setAccessibleName(QStringLiteral("Compteur MIDI Out"));
  LedMidiIn->SetLitMeaning(QStringLiteral("des messages MIDI arrivent"));
  LedMidiOut->SetLitMeaning(QStringLiteral("des messages MIDI partent"));
  LedMidiErr->SetLitMeaning(
      QStringLiteral("la file d'entrée MIDI a débordé, des messages sont perdus ; un clic ou Reset l'éteint"));

  // The error lamp acts on a click, so it takes the focus and Space or Enter.
  LedMidiErr->setFocusPolicy(Qt::StrongFocus);
  // Enter presses the focused button, as Space does.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(true);
  // Ctrl+R, Ctrl+L and Ctrl+P press these buttons from anywhere in the window.
  btnMidiReset->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  btnLogClear->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  btnRxPause->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));

  // Tab goes through the sections from the top, each row of bytes followed
  // by its send button.
  const QList<QWidget*> order = {
      cbMIDIIn, cbMIDIOut, LedMidiErr, btnMidiReset,
      edData11, edData12, edData13, btnSendData1, edData21, edData22, edData23, btnSendData2,
      btnMidiSendContinuous, cbMidiSendWithDelay, edMidiSendDelayBeforeNoteOn, edMidiSendDelayBeforeNoteOff,
      rbSendNote, rbSendCC, rbSendPC, rbSendOther,
      cbMidiSendRT, cbMidiSendMMC, cbMidiSendMCP, btnSendRTStart, btnSendRTRec, btnSendRTStop, btnSendRTContinue,
      seLogMaxEvents, btnLogClear, btnRxPause, cbDTflag, cbMidiInFilterTimeCode, MemoLog, btnViewAll};
  // Links each pair of neighbours: cbMIDIIn to cbMIDIOut, cbMIDIOut to LedMidiErr, and so on to
  // btnViewAll.
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// --- Creation and close ---

void TfmMain::FormCreate(QObject*) {
  // The window is shown and painted before the steps that follow.
  show();
  QCoreApplication::processEvents();

  TOrvalisApplication::InstallExceptionHook();

  // The file name is asked for only now, not in the constructor.
  PrefsFileName = FPrefsFileNameSource();

  // The device lists are filled before the preferences load, because the preferences select the
  // remembered devices in them.
  MidiPorts_Enumerate();

  Prefs_Load(PrefsFileName);
  // Set only after a load that returns, so a start that throws here never lets FormCloseQuery
  // save.
  FPrefsLoaded = true;
  Display->LoadPrefs(PrefsFileName);

  // The counters are shown before the byte editors become editable.
  GUI_Refresh();
  for (THexSpinBox* edit : {edData11, edData12, edData13, edData21, edData22, edData23}) {
    edit->setReadOnly(false);
  }

  TxModeValues_SetDefaults();
  // The remembered devices, as the preferences put them in the lists: both
  // read before the input opens, whose wait lets the lists be shown again.
  const QString input = cbMIDIIn->currentText();
  const QString output = cbMIDIOut->currentText();
  MidiPorts().Choose(mpkIn, input);
  MidiPorts().Choose(mpkOut, output);
  // Applies the default choices made at creation, when no handler was connected yet.
  rbSendNoteClick(rbSendNote);
  cbMidiSendRTClick(cbMidiSendMMC);
}

void TfmMain::FormActivate(QObject*) { GUI_Refresh(); }

void TfmMain::FormCloseQuery(QObject*, bool& CanClose) {
  // Ends a running delay before the sends and recordings are stopped.
  AbortDelay = true;
  if (btnMidiSendContinuous->isChecked()) btnMidiSendContinuous->setChecked(false);
  Files->FormCloseQuery();
  if (ConnectionTest) ConnectionTest->StopRun();
  // Settings never loaded (a start that failed before) are not saved over the
  // file. A save that fails (a folder that cannot be written, a full or
  // read-only disk) leaves the previous file whole; the first time, the window
  // stays to say so in the status bar, and the next close goes on. A file
  // that its owner made read-only is meant to stay as it is, and the end of a
  // session waits for nobody: those close at once.
  bool saved = true;
  try {
    if (FPrefsLoaded) saved = Prefs_Save(PrefsFileName);
  } catch (...) {
    saved = false;
  }
  // Example: the first failing save sets FToldPrefsNotSaved and keeps the window open. The next
  // close finds it set and closes.
  if (!saved && !FToldPrefsNotSaved && !FSessionEnding && !Prefs_FileIsReadOnly(PrefsFileName)) {
    FToldPrefsNotSaved = true;
    // Clears panel 0 so that only the message in panel 1 remains.
    sbMain->SetPanelText(0, QString());
    sbMain->SetPanelText(
        1, QStringLiteral("Préférences non enregistrées ! Fermer à nouveau pour quitter. Impossible d'écrire dans %1")
               .arg(PrefsFileName));
    CanClose = false;
    return;
  }
  CanClose = true;
}

void TfmMain::CloseAtSessionEnd() {
  // Set before close, so that a failing save cannot keep the window open.
  FSessionEnding = true;
  close();
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
  // The event is only watched: the base class's answer is returned, so Quit still reaches the
  // application.
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) FSessionEnding = true;
  return QMainWindow::eventFilter(watched, event);
}

void TfmMain::FormClose(QObject*) {
  // Runs only after the close is accepted.
  MidiIn_Close();
  MidiOut_Close();
}

void TfmMain::closeEvent(QCloseEvent* event) {
  // Starts as false, so a query that throws before setting it leaves the window open.
  bool canClose = false;
  try {
    FormCloseQuery(this, canClose);
  } catch (...) {
    // The window stays open; the error is discarded like any other.
    canClose = false;
  }
  if (!canClose) {
    event->ignore();
    return;
  }
  FormClose(this);
  event->accept();
}

void TfmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Runs only when the window becomes active, not when it loses activation.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate(this);
}

void TfmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Keeps the absolutely placed button above the panels and the log after the layout moves them.
  btnViewAll->raise();
}

// --- Port manager and device lists ---

void TfmMain::ConnectPortManager() {
  TMidiPortManager& ports = MidiPorts();
  for (auto [list, kind] : {std::pair{cbMIDIIn, mpkIn}, std::pair{cbMIDIOut, mpkOut}}) {
    // Given a model, a list shows its first entry: not a choice of the user's.
    const QSignalBlocker quiet(list);
    // Both lists show the manager's own models, so its changes to the device lists appear without
    // copying.
    list->setModel(ports.DeviceList(kind));
  }
  connect(&ports, &TMidiPortManager::ListsChanged, this, &TfmMain::ShowChosenDevices);
  connect(&ports, &TMidiPortManager::DeviceChosen, this, &TfmMain::RememberChosenDevice);
  connect(&ports, &TMidiPortManager::PortStateChanged, this, &TfmMain::ShowPortState);
  connect(&ports, &TMidiPortManager::NoticeAdded, this, &TfmMain::Log_AddNotice);
  connect(&ports, &TMidiPortManager::LineAdded, this, &TfmMain::Log_AddLine);
  connect(&ports, &TMidiPortManager::InputArriving, this, &TfmMain::MidiInMidiInput);
  connect(&ports, &TMidiPortManager::MessageArrived, this, &TfmMain::MidiInMessage);
  connect(&ports, &TMidiPortManager::InputTaken, this, &TfmMain::MidiInTaken);
  connect(&ports, &TMidiPortManager::InputOverflowed, this, &TfmMain::MidiInOverflow);
  connect(&ports, &TMidiPortManager::OutputNotified, this, &TfmMain::MidiOutMidiOutput);
  connect(&ports, &TMidiPortManager::MessageSent, this, &TfmMain::MidiOutSent);
  connect(&ports, &TMidiPortManager::MessageRefused, this, &TfmMain::MidiOutRefused);
}

void TfmMain::ShowPortState(TMidiPortKind kind, TPortState state, const QString& hint) {
  (kind == mpkIn ? shMidiIn : shMidiOut)->ShowPortState(kind, state, hint);
}

void TfmMain::ShowChosenDevices() {
  ShowChosenDevice(mpkIn);
  ShowChosenDevice(mpkOut);
}

void TfmMain::ShowChosenDevice(TMidiPortKind kind) {
  const TMidiPortManager& ports = MidiPorts();
  QComboBox* list = kind == mpkIn ? cbMIDIIn : cbMIDIOut;
  // Of two devices of one name the port opens the first; the list keeps
  // showing the entry the user picked.
  const QString chosen = ports.ChosenDevice(kind);
  // Example: two entries named X, and the user picked the second. The chosen name is X and the
  // list shows X, so the list keeps the user's row instead of moving to the row RowOf gives.
  if (!chosen.isEmpty() && list->currentText() == chosen) return;
  const QSignalBlocker blocker(list);
  // No chosen device clears the list's selection with -1. The blocker keeps this change from
  // reaching cbMIDIInChange or cbMIDIOutChange and calling Choose again.
  list->setCurrentIndex(chosen.isEmpty() ? -1 : ports.DeviceList(kind)->RowOf(chosen));
}

void TfmMain::RememberChosenDevice(TMidiPortKind kind, const QString& name) {
  if (kind == mpkIn) {
    UserPrefs.MidiInDevName = name;
  } else {
    UserPrefs.MidiOutDevName = name;
    // The output device is also stored in the current bulk-send preset, when there is one.
    if (TSendBulkPreset* preset = Prefs_CurrentPreset()) preset->MidiOutDevName = name;
  }
  ShowChosenDevice(kind);
}

void TfmMain::cbMIDIInChange(QObject*) {
  // While the manager rebuilds the lists, index changes come from the rebuild, not from the user,
  // and are ignored.
  if (MidiPorts().UpdatingLists()) return;
  MidiPorts().Choose(mpkIn, cbMIDIIn->currentText());
}

void TfmMain::cbMIDIOutChange(QObject*) {
  if (MidiPorts().UpdatingLists()) return;
  MidiPorts().Choose(mpkOut, cbMIDIOut->currentText());
}

// --- Display ---

void TfmMain::GUI_Refresh() {
  cntMidiIn->SetValue(MidiInCount);
  cntMidiOut->SetValue(MidiOutCount);
  // Restarts the time measured since the counters were last shown.
  FSinceCounterPaint.start();
}

void TfmMain::GUI_UpdateSections() {
  pnlDevIO->hide();
  pnlMidiTx->hide();
  pnlMidiRx->hide();
  MemoLog->hide();
  // Everything is hidden first, then each checked section is shown. The log is shown and hidden
  // with the receive section.
  if (ActViewRx->isChecked()) {
    pnlMidiRx->show();
    MemoLog->show();
  }
  if (ActViewTx->isChecked()) pnlMidiTx->show();
  if (ActViewDevIO->isChecked()) pnlDevIO->show();
  // The button shows only when all three sections are hidden. For example, unchecking the last of
  // the three brings it up.
  btnViewAll->setVisible(!ActViewDevIO->isChecked() && !ActViewTx->isChecked() &&
                         !ActViewRx->isChecked());
  btnViewAll->raise();
}

void TfmMain::ActViewDevIOExecute(QObject*) {
  // The check is flipped here, because the connection in ConnectHandlers undid Qt's automatic
  // toggle.
  ActViewDevIO->setChecked(!ActViewDevIO->isChecked());
  GUI_UpdateSections();
}

void TfmMain::ActViewTxExecute(QObject*) {
  ActViewTx->setChecked(!ActViewTx->isChecked());
  GUI_UpdateSections();
}

void TfmMain::ActViewRxExecute(QObject*) {
  ActViewRx->setChecked(!ActViewRx->isChecked());
  GUI_UpdateSections();
}

void TfmMain::ActViewAllExecute(QObject*) {
  for (QAction* view : {ActViewDevIO, ActViewTx, ActViewRx}) view->setChecked(true);
  GUI_UpdateSections();
}

void TfmMain::btnViewAllClick(QObject* Sender) { ActViewAllExecute(Sender); }

void TfmMain::ActEditCopyExecute(QObject*) {
  // Copies the whole log text, not only the selection, and then scrolls the log back to its end.
  QApplication::clipboard()->setText(MemoLog->Model()->Text());
  MemoLog->FollowEnd();
}

void TfmMain::ActAppAboutExecute(QObject*) {
  // A modal dialog on the stack, destroyed when exec returns.
  TfmAbout about(this);
  about.exec();
}

void TfmMain::ActToolsSendBulkExecute(QObject*) {
  // When there is no bulk-send window, the command does nothing.
  if (!fmSendBulk) return;
  fmSendBulk->show();
  fmSendBulk->raise();
  fmSendBulk->activateWindow();
}

void TfmMain::ActAppCloseExecute(QObject*) { close(); }

void TfmMain::btnMidiResetClick(QObject*) {
  MidiInCount = 0;
  MidiOutCount = 0;
  // Resets the count of lost input together with the message counters, and turns the error lamp
  // off.
  FInputLost = 0;
  LedMidiErr->SetLedOn(false);
  GUI_Refresh();
}

void TfmMain::TimerMidiInTimer(QObject*) {
  // The first timeout turns the lamp off and stops the timer until it is started again.
  TimerMidiIn->stop();
  LedMidiIn->SetLedOn(false);
}

void TfmMain::TimerMidiOutTimer(QObject*) {
  TimerMidiOut->stop();
  LedMidiOut->SetLedOn(false);
}

void TfmMain::LedMidiErrClick(QObject*) { LedMidiErr->SetLedOn(false); }
