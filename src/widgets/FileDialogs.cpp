/*
 * Gives the four replaceable callbacks of FileDialogs their desktop versions: Qt's static file
 * dialogs and two message boxes, one that waits and one that does not.
 */
#include "FileDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

FileDialogs::FileDialogs()
    : AskSavePath([](QWidget* parent, const QString& caption, const QString& proposedPath, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, proposedPath, filter);
      }),
      AskOpenPath([](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
      }),
      Confirm([](QWidget* parent, const QString& text, const QString& goOnCaption) {
        // Confirm is true only when the go-on button was clicked. Cancel, Escape or closing the
        // box all give false, and pressing Return picks go-on.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Orvalis"), text, QMessageBox::NoButton, parent);
        QPushButton* goOn = box.addButton(goOnCaption, QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
        box.setDefaultButton(goOn);
        box.exec();
        return box.clickedButton() == goOn;
      }),
      Warn([](QWidget* parent, const QString& text) {
        // The notice lives on the heap and frees itself when it is closed, so Warn returns at once
        // while the box stays open.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Orvalis"), text, QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
      }) {}
