// What assistive technology reads of the program's own widgets, through the
// interfaces Qt hands to it, and how often it is told of a change. (Whether
// the events reach the accessibility bus is seen by the test that drives the
// program through it, tests/a11y.)
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

#include "AccessibleAnnouncer.h"
#include "AccessibleWidgets.h"
#include "CounterDisplay.h"
#include "HexSpinBox.h"
#include "LogView.h"
#include "StatusShape.h"
#include "WidgetTestUtil.h"
#include "rmLed.h"

namespace {

// Widgets passed to Add go into the window's layout and are destroyed with the window after each
// test.
class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before any interface is queried, so the program's accessible interfaces are the ones
    // that queryAccessibleInterface returns.
    Accessibility_Install();
    layout = new QVBoxLayout(&window);
  }

  static QAccessibleInterface* Interface(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    // EXPECT rather than ASSERT, because ASSERT_* only works in functions returning void. The
    // failure is recorded and the null is still returned.
    EXPECT_NE(iface, nullptr);
    return iface;
  }

  static QString Text(QWidget* widget, QAccessible::Text kind) { return Interface(widget)->text(kind); }

  // Returns the widget with its own type, so a test can create, lay out and keep it in one line.
  template <typename W> W* Add(W* widget) {
    layout->addWidget(widget);
    return widget;
  }

  QWidget window;
  QVBoxLayout* layout = nullptr;
};

TEST_F(AccessibilityTest, ALampIsAnImageNamedByItsCaptionThatSaysWhetherItIsLitAndWhy) {
  auto* led = Add(new TrmLed);
  auto* caption = Add(new QLabel("MIDI In"));
  caption->setBuddy(led);
  // The meaning is appended to the Description only while the lamp is lit, as the two checks below
  // show.
  led->SetLitMeaning("des messages MIDI arrivent");

  EXPECT_EQ(Interface(led)->role(), QAccessible::Graphic);
  // The name comes from the buddy label's text.
  EXPECT_EQ(Text(led, QAccessible::Name), "MIDI In");
  EXPECT_EQ(Text(led, QAccessible::Value), QString::fromUtf8("éteinte"));
  EXPECT_EQ(Text(led, QAccessible::Description), QString::fromUtf8("éteinte"));
  led->SetLedOn(true);
  EXPECT_EQ(Text(led, QAccessible::Value), QString::fromUtf8("allumée"));
  EXPECT_EQ(Text(led, QAccessible::Description), QString::fromUtf8("allumée : des messages MIDI arrivent"));
}

TEST_F(AccessibilityTest, ALampThatTakesTheFocusIsAButtonThatSpaceEnterAndItsPressActionClick) {
  auto* led = Add(new TrmLed);
  led->setFocusPolicy(Qt::StrongFocus);
  int clicks = 0;
  QObject::connect(led, &TrmLed::clicked, [&] { ++clicks; });

  QAccessibleInterface* iface = Interface(led);
  EXPECT_EQ(iface->role(), QAccessible::Button);
  QAccessibleActionInterface* actions = iface->actionInterface();
  ASSERT_NE(actions, nullptr);
  // The press action is looked up before it is called, so a missing action fails here rather than
  // silently doing nothing.
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(clicks, 1);

  for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    // Keypad Enter carries KeypadModifier. The single press action plus these three keys make four
    // clicks, and the letter key adds none.
    QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QApplication::sendEvent(led, &press);
  }
  EXPECT_EQ(clicks, 4);
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(led, &letter);
  EXPECT_EQ(clicks, 4);
}

TEST_F(AccessibilityTest, ALampWithoutFocusPolicyIgnoresTheKeys) {
  auto* led = Add(new TrmLed);
  int clicks = 0;
  QObject::connect(led, &TrmLed::clicked, [&] { ++clicks; });
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(led, &press);
  EXPECT_EQ(clicks, 0);
  // Without a focus policy the lamp is reported as a picture, not a button.
  EXPECT_EQ(Interface(led)->role(), QAccessible::Graphic);
}

// The widget as drawn on screen, in one pixel format.
QImage Grab(QWidget* widget) { return widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST_F(AccessibilityTest, AFocusedLampShowsAFocusFrameOverItsPicture) {
  // The button takes focus first, so the first grab shows the lamp without the focus frame.
  auto* other = new QPushButton("Reset", &window);
  other->setGeometry(20, 0, 60, 25);
  auto* led = new TrmLed(&window);
  led->setFocusPolicy(Qt::StrongFocus);
  led->setGeometry(0, 0, 13, 13);
  ShowExposed(window);
  window.activateWindow();
  other->setFocus();
  QApplication::processEvents();
  ASSERT_FALSE(led->hasFocus());
  const QImage unfocused = Grab(led);
  ASSERT_EQ(unfocused.size(), QSize(13, 13));
  EXPECT_EQ(unfocused, led->Buffer().convertToFormat(QImage::Format_RGB32)) << "the picture alone";
  led->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(led->hasFocus());
  EXPECT_NE(Grab(led), unfocused);
  led->DrawToBuffer();
  // The focus frame is drawn only when painting on screen; DrawToBuffer still produces the
  // unfocused picture.
  EXPECT_EQ(led->Buffer().convertToFormat(QImage::Format_RGB32), unfocused) << "the buffer keeps the plain picture";
}

TEST_F(AccessibilityTest, ACounterGivesItsCountAsValueAndDescription) {
  auto* counter = Add(new TCounterDisplay);
  counter->setAccessibleName("Compteur MIDI In");
  QAccessibleInterface* iface = Interface(counter);
  EXPECT_EQ(iface->role(), QAccessible::StaticText);
  EXPECT_EQ(iface->text(QAccessible::Name), "Compteur MIDI In");
  ASSERT_NE(iface->valueInterface(), nullptr);
  // The value interface reports the count as an integer with minimum 0, and Description and Value
  // repeat it as text.
  EXPECT_EQ(iface->valueInterface()->currentValue().toLongLong(), 0);
  EXPECT_EQ(iface->valueInterface()->minimumValue().toLongLong(), 0);
  counter->SetValue(1234567);
  EXPECT_EQ(iface->valueInterface()->currentValue().toLongLong(), 1234567);
  EXPECT_EQ(iface->text(QAccessible::Description), "1234567");
  EXPECT_EQ(iface->text(QAccessible::Value), "1234567");
  // The value interface accepts the call, but the counter's own value stays unchanged.
  iface->valueInterface()->setCurrentValue(5);
  EXPECT_EQ(counter->Value(), 1234567) << "a count is not set from outside";
}

TEST_F(AccessibilityTest, AStatusShapeSaysThePortStateItShowsWithItsHint) {
  auto* shape = Add(new TShape);
  shape->setAccessibleName("Port MidiIn");
  struct Case {
    TMidiPortKind kind;
    TPortState state;
    const char* hint;
    QColor color;
    const char* value;
    const char* description;
  };
  const QColor lime(0x00, 0xFF, 0x00), red(0xFF, 0x00, 0x00), grey(0x80, 0x80, 0x80);
  const Case cases[] = {
      {mpkIn, TPortState::Closed, "", red, "fermé", "fermé"},
      {mpkIn, TPortState::Opening, "", red, "ouverture en cours", "ouverture en cours"},
      {mpkIn, TPortState::Open, "Port MidiIn ouvert", lime, "ouvert", "ouvert (Port MidiIn ouvert)"},
      {mpkIn, TPortState::Closing, "", red, "fermeture en cours", "fermeture en cours"},
      {mpkIn, TPortState::Awaiting, "Port MidiIn fermé", red, "fermé", "fermé (Port MidiIn fermé)"},
      // The output's shape is grey while it opens and while it closes; the
      // words still tell one from the other.
      {mpkOut, TPortState::Opening, "", grey, "ouverture en cours", "ouverture en cours"},
      {mpkOut, TPortState::Closing, "", grey, "fermeture en cours", "fermeture en cours"},
      {mpkOut, TPortState::Open, "Port MidiOut ouvert", lime, "ouvert", "ouvert (Port MidiOut ouvert)"},
      {mpkOut, TPortState::Closed, "Port MidiOut fermé", red, "fermé", "fermé (Port MidiOut fermé)"},
  };
  EXPECT_EQ(Interface(shape)->role(), QAccessible::Graphic);
  for (const Case& c : cases) {
    // A non-empty hint appears in parentheses after the state word in the Description. The Name
    // stays the accessible name in every case.
    SCOPED_TRACE(c.description);
    shape->ShowPortState(c.kind, c.state, QString::fromUtf8(c.hint));
    EXPECT_EQ(shape->BrushColor(), c.color);
    EXPECT_EQ(Text(shape, QAccessible::Name), "Port MidiIn");
    EXPECT_EQ(Text(shape, QAccessible::Value), QString::fromUtf8(c.value));
    EXPECT_EQ(Text(shape, QAccessible::Description), QString::fromUtf8(c.description));
  }
}

TEST_F(AccessibilityTest, AByteFieldDescribesItsValueInHexadecimalAndTakesItsNameFromItsLabel) {
  auto* caption = Add(new QLabel("NoteOn"));
  auto* field = Add(new THexSpinBox);
  caption->setBuddy(field);
  // Descriptions use two uppercase hex digits, so 0x0A reads "0A".
  field->setValue(0x90);
  EXPECT_EQ(Interface(field)->role(), QAccessible::SpinBox);
  EXPECT_EQ(Text(field, QAccessible::Name), "NoteOn");
  EXPECT_EQ(Text(field, QAccessible::Description), QString::fromUtf8("valeur hexadécimale 90"));
  field->setValue(0x0A);
  EXPECT_EQ(Text(field, QAccessible::Description), QString::fromUtf8("valeur hexadécimale 0A"));
  caption->setText("CC");
  EXPECT_EQ(Text(field, QAccessible::Name), "CC") << "the name follows the caption";
}

// --- The event log as text ---

class LogAccessibilityTest : public AccessibilityTest {
 protected:
  void SetUp() override {
    AccessibilityTest::SetUp();
    log = Add(new TLogView);
    log->setAccessibleName("Messages");
    // The lines are joined with "\n". The first line covers offsets 0–29 and its newline is at 30.
    // The second covers 31–44 with its newline at 45. The third covers 46–63, making 64 characters
    // in all.
    log->Model()->AppendLines({"[MIDI-In] - 90 3C 40 (Note On)", "Test boucle...", "[Midi-Out] - C0 01"}, 400);
  }

  QAccessibleTextInterface* TextOf() { return Interface(log)->textInterface(); }

  TLogView* log = nullptr;
};

TEST_F(LogAccessibilityTest, TheLogIsAReadOnlyMultiLineTextOfItsLines) {
  QAccessibleInterface* iface = Interface(log);
  EXPECT_EQ(iface->role(), QAccessible::EditableText);
  EXPECT_TRUE(iface->state().readOnly);
  EXPECT_TRUE(iface->state().multiLine);
  EXPECT_EQ(iface->text(QAccessible::Name), "Messages");
  QAccessibleTextInterface* text = TextOf();
  ASSERT_NE(text, nullptr);
  const QString all = "[MIDI-In] - 90 3C 40 (Note On)\nTest boucle...\n[Midi-Out] - C0 01";
  EXPECT_EQ(text->characterCount(), all.size());
  EXPECT_EQ(text->text(0, text->characterCount()), all);
  EXPECT_EQ(text->text(31, 45), "Test boucle...");
  // Out-of-range offsets are clamped to 0 and to the character count.
  EXPECT_EQ(text->text(-5, 1000), all) << "offsets are kept inside the text";
  EXPECT_EQ(iface->text(QAccessible::Value), all);
}

TEST_F(LogAccessibilityTest, AScreenReaderReadsTheLogLineByLine) {
  QAccessibleTextInterface* text = TextOf();
  int start = -1;
  int end = -1;
  // Offset 35 lies inside the second line, which starts at 31.
  EXPECT_EQ(text->textAtOffset(35, QAccessible::LineBoundary, &start, &end).trimmed(), "Test boucle...");
  EXPECT_EQ(start, 31);
}

TEST_F(LogAccessibilityTest, TheCursorIsAtTheEndWhileTheLogFollowsItAndOnTheCursorLineOtherwise) {
  QAccessibleTextInterface* text = TextOf();
  EXPECT_EQ(text->cursorPosition(), text->characterCount());
  log->SetCurrentLine(1);
  EXPECT_EQ(text->cursorPosition(), 31);
  // Offset 50 lies in the third line, which spans 46–63, so the current line becomes 2.
  text->setCursorPosition(50);  // inside the third line
  EXPECT_EQ(log->CurrentLine(), 2);
}

TEST_F(LogAccessibilityTest, TheSelectionIsTheSelectedLinesWhole) {
  QAccessibleTextInterface* text = TextOf();
  EXPECT_EQ(text->selectionCount(), 0);
  log->SelectLines(0, 1);
  ASSERT_EQ(text->selectionCount(), 1);
  int start = -1;
  int end = -1;
  text->selection(0, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 45);
  text->setSelection(0, 33, 50);  // from the second line into the third
  EXPECT_EQ(log->Selection(), (std::pair<int, int>{1, 2}));
  text->removeSelection(0);
  EXPECT_FALSE(log->HasSelection());
}

TEST_F(LogAccessibilityTest, AnEmptyLogIsAnEmptyText) {
  log->Clear();
  QAccessibleTextInterface* text = TextOf();
  EXPECT_EQ(text->characterCount(), 0);
  EXPECT_EQ(text->text(0, 10), "");
  EXPECT_EQ(text->cursorPosition(), 0);
  // With no text, setting the cursor or a selection picks no line, so CurrentLine stays at -1.
  text->setCursorPosition(3);
  text->setSelection(0, 0, 3);
  EXPECT_EQ(log->CurrentLine(), -1);
}

// --- How often changes are announced ---

class AnnouncerTest : public AccessibilityTest {
 protected:
  void SetUp() override {
    AccessibilityTest::SetUp();
    widget = Add(new QWidget);
    // The state, the clock and the listening check all read fixture fields, so each test sets them
    // directly. announced records the state at each announcement.
    announcer = new TAccessibleAnnouncer(
        widget, [this] { return state; },
        [this] { announced.push_back(state); });
    announcer->NowMs = [this] { return now; };
    announcer->Listening = [this] { return listening; };
  }

  // Waits (in real time, generously) until the held announcement has gone.
  void WaitForHeld() {
    QElapsedTimer watch;
    watch.start();
    // Pumps the event loop every 5 ms, for at most 5 s of real time, until Holding() is false.
    while (held() && watch.elapsed() < 5000) {
      QThread::msleep(5);
      QApplication::processEvents();
    }
  }
  bool held() const { return announcer->Holding(); }

  QWidget* widget = nullptr;
  TAccessibleAnnouncer* announcer = nullptr;
  QString state = "0";
  qint64 now = 1000;
  bool listening = true;
  std::vector<QString> announced;
};

TEST_F(AnnouncerTest, AChangeIsAnnouncedWhenItIsPaintedAndAnUnchangedStateIsNot) {
  // The state is still "0", the one the announcer started from, so painting announces nothing.
  announcer->Painted();
  EXPECT_TRUE(announced.empty()) << "the state it started with";
  state = "1";
  announcer->Painted();
  EXPECT_EQ(announced, std::vector<QString>{"1"});
  now += 1000;
  // A second later the state is still "1", unchanged since the last announcement, so nothing more
  // is sent.
  announcer->Painted();
  EXPECT_EQ(announced.size(), 1u);
}

TEST_F(AnnouncerTest, AFloodOfChangesIsAnnouncedOnceAtFirstThenWithItsLastStateAfterTheInterval) {
  // 1000 paintings 4 ms apart, each with a new state, while the event loop
  // does not run: only the first is announced at once.
  for (int i = 1; i <= 1000; ++i) {
    state = QString::number(i);
    now += 4;
    // Only the first change, at now = 1004, is announced at once. Every later one falls within the
    // interval and is held.
    announcer->Painted();
  }
  EXPECT_EQ(announced, std::vector<QString>{"1"});
  EXPECT_TRUE(held());
  WaitForHeld();
  EXPECT_EQ(announced, (std::vector<QString>{"1", "1000"}));
}

TEST_F(AnnouncerTest, AChangeWithinTheIntervalIsAnnouncedAfterItWithTheStateOfThatTime) {
  state = "1";
  announcer->Painted();
  now += 100;
  state = "2";
  announcer->Painted();
  EXPECT_EQ(announced, std::vector<QString>{"1"});
  ASSERT_TRUE(held());
  // The held announcement reads the state when it goes out, so it reports "3", which was never
  // painted.
  state = "3";  // changed again, not painted yet
  now += 100;
  QApplication::processEvents();
  now += TAccessibleAnnouncer::MinIntervalMs;
  WaitForHeld();
  EXPECT_EQ(announced, (std::vector<QString>{"1", "3"}));
}

TEST_F(AnnouncerTest, AChangeUndoneWithinTheIntervalIsNotAnnounced) {
  state = "1";
  announcer->Painted();
  now += 50;
  state = "0";
  announcer->Painted();
  state = "1";
  // When the held announcement goes out, the state equals the last one announced again, so nothing
  // is sent.
  now += TAccessibleAnnouncer::MinIntervalMs;
  WaitForHeld();
  EXPECT_EQ(announced, std::vector<QString>{"1"});
}

TEST_F(AnnouncerTest, NothingIsSentWhileNoAssistiveTechnologyListens) {
  listening = false;
  state = "1";
  // While no one listens, the change is still recorded as followed. A later painting with the same
  // state therefore announces nothing.
  announcer->Painted();
  EXPECT_TRUE(announced.empty());
  listening = true;
  now += 1000;
  announcer->Painted();
  EXPECT_TRUE(announced.empty()) << "the change was followed already";
}

}  // namespace
