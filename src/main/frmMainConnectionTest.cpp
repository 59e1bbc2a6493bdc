// The connection test window (Outils → "Test de liaison…").
#include "ConnectionTestWindow.h"
#include "FileCommands.h"
#include "frmMain.h"

void TfmMain::ActToolsConnectionTestExecute(QObject*) {
  // QPointer turns null once the window is destroyed, so a destroyed window is made anew here.
  if (!ConnectionTest) {
    ConnectionTest = new ConnectionTestWindow(Files->Dialogs, this);
    // Its summary lines go through Log_AddLine, so they get the time stamp and the line limit.
    connect(ConnectionTest, &ConnectionTestWindow::SummaryLine, this, &TfmMain::Log_AddLine);
  }
  ConnectionTest->show();
  ConnectionTest->raise();
  ConnectionTest->activateWindow();
}
