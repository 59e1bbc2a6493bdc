/*
 * Paints a MIDI port's state as a coloured, black-outlined rectangle and keeps its spoken
 * description current. ShowPortState picks the colour through ColorOf and stores the state. A
 * colour change repaints at once; a change of words alone only queues a painting. Every painting
 * tells the announcer, which reads the state in words and the hint.
 */
#include "StatusShape.h"

#include <QAccessible>
#include <QPainter>

#include "AccessibleAnnouncer.h"

const QColor TShape::OpenColor(0x00, 0xFF, 0x00);
const QColor TShape::OpeningColor(0x80, 0x80, 0x80);
const QColor TShape::ClosedColor(0xFF, 0x00, 0x00);

TShape::TShape(QWidget* parent) : QWidget(parent) {
  // The first callback gives the announced text, for example "ouvert\n" followed by the hint. The
  // second raises DescriptionChanged so assistive technology rereads that text.
  FAnnouncer = new TAccessibleAnnouncer(
      this, [this] { return StateText() + QLatin1Char('\n') + Hint(); },
      [this] {
        QAccessibleEvent description(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&description);
      });
}

QColor TShape::ColorOf(TMidiPortKind kind, TPortState state) {
  switch (state) {
    case TPortState::Open:
      return OpenColor;
    case TPortState::Opening:
    case TPortState::Closing:
      // An opening output is grey, while an opening input stays red, the same as a closed one.
      return kind == mpkIn ? ClosedColor : OpeningColor;
    case TPortState::Closed:
    case TPortState::Awaiting:
      break;
  }
  return ClosedColor;
}

QString TShape::TextOf(TPortState state) {
  switch (state) {
    case TPortState::Open:
      return QStringLiteral("ouvert");
    case TPortState::Opening:
      return QStringLiteral("ouverture en cours");
    case TPortState::Closing:
      return QStringLiteral("fermeture en cours");
    case TPortState::Closed:
    case TPortState::Awaiting:
      break;
  }
  return QStringLiteral("fermé");
}

void TShape::ShowPortState(TMidiPortKind kind, TPortState state) {
  const QColor color = ColorOf(kind, state);
  // Compared before FState is overwritten; a call with the same state and colour does nothing.
  const bool changed = state != FState || color != FBrushColor;
  FState = state;
  if (color != FBrushColor) {
    FBrushColor = color;
    // repaint paints before returning, so the new colour shows even while the caller keeps the
    // thread busy.
    repaint();
  } else if (changed) {
    update();  // the words changed: announced with the next painting
  }
}

void TShape::ShowPortState(TMidiPortKind kind, TPortState state, const QString& hint) {
  ShowPortState(kind, state);
  SetHint(hint);
}

void TShape::SetHint(const QString& hint) {
  if (hint == toolTip()) return;
  setToolTip(hint);
  update();  // announced with the next painting
}

void TShape::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(Qt::black);
  painter.setBrush(FBrushColor);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  FAnnouncer->Painted();
}
