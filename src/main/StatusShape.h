#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "MidiPortState.h"

class TAccessibleAnnouncer;

// A small filled rectangle with a black outline that shows a port's state by its
// colour; its hint (tool tip) appears when the mouse rests on it. Lime when the
// port is open; red when it is closed or awaits its device; while it opens or
// closes, red for the input and grey for the output. Assistive technology reads
// the state in words and the hint, and hears them change (TAccessibleAnnouncer,
// from the painting).
// Lives on the user-interface thread; owned by its Qt parent.
class TShape : public QWidget {
  Q_OBJECT

 public:
  static const QColor OpenColor;
  static const QColor OpeningColor;
  static const QColor ClosedColor;

  explicit TShape(QWidget* parent = nullptr);

  // The colour of a state of that port.
  static QColor ColorOf(TMidiPortKind kind, TPortState state);
  // The state in words: "ouvert", "ouverture en cours", "fermeture en cours", "fermé".
  static QString TextOf(TPortState state);

  // Shows the state of the port (repainted at once when the colour changes),
  // and the hint when one is given.
  void ShowPortState(TMidiPortKind kind, TPortState state);
  void ShowPortState(TMidiPortKind kind, TPortState state, const QString& hint);

  TPortState State() const { return FState; }
  QColor BrushColor() const { return FBrushColor; }
  QString Hint() const { return toolTip(); }
  void SetHint(const QString& hint);
  // The state shown, in words (TextOf).
  QString StateText() const { return TextOf(FState); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TPortState FState = TPortState::Closed;
  QColor FBrushColor{ClosedColor};
  TAccessibleAnnouncer* FAnnouncer;
};
