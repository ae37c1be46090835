/*
 * Builds the read-only notes dialog: a plain text area filling the window above a fixed 56-pixel
 * bottom strip, whose Chiudi button closes the dialog. SetNote and Note only put and read the
 * text, and resizeEvent moves the button back to the centre each time the size changes.
 */
#include "browser/FormNote.h"

#include "ui/DataModuleMedia.h"
#include "ui/SecondaryWindow.h"
#include "ui/WindowPlacement.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormNote::TFormNote(QWidget* owner) : QDialog(owner) {
    zsv::PreparaFinestraSecondaria(this, QStringLiteral("Note"), TDataModuleMedia::IcoNote);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    MemoNote = new QPlainTextEdit(this);
    MemoNote->setReadOnly(true);
    MemoNote->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoNote->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(MemoNote, 1);
    PanelBottom = new QWidget(this);
    PanelBottom->setFixedHeight(56);
    layout->addWidget(PanelBottom);
    ButtonChiudi = new QPushButton(QStringLiteral("Chiudi"), PanelBottom);
    // The starting x of 352 centres the 80-pixel button in the 784-pixel width set below: (784 -
    // 80) / 2 = 352.
    ButtonChiudi->setGeometry(352, 14, 80, 28);
    connect(ButtonChiudi, &QPushButton::clicked, this, &QDialog::close);
    resize(784, 561);
    zsv::CentraSulDesktop(this);
}

QString TFormNote::Note() const {
    return MemoNote->toPlainText();
}

void TFormNote::SetNote(const QString& note) {
    MemoNote->setPlainText(note);
}

void TFormNote::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Kept centred at the bottom.
    ButtonChiudi->move((width() - ButtonChiudi->width()) / 2, 14);
}
