#include "external/FormRicerca.h"

#include "external/DatiRicerca.h"
#include "external/LookupModel.h"
#include "platform/Error.h"
#include "platform/FbDatabase.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "ui/DataModuleMedia.h"
#include "ui/Dialogs.h"
#include "ui/SecondaryWindow.h"
#include "ui/WindowPlacement.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

TFormRicerca::TFormRicerca(QWidget* owner) : QDialog(owner) {
    zsv::PreparaFinestraSecondaria(this, QStringLiteral("Ricerca"), TDataModuleMedia::IcoCerca);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* client = new QWidget(this);
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(8, 8, 8, 0);  // FillerLeft, FillerTop, FillerRight
    clientLayout->setSpacing(0);
    EditRicerca = new QLineEdit(client);
    EditRicerca->setFixedHeight(24);
    EditRicerca->setPlaceholderText(QStringLiteral("Digitare il testo da ricercare"));
    clientLayout->addWidget(EditRicerca);
    DBGrid = new QTableView(client);
    DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid->setShowGrid(true);
    DBGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    DBGrid->horizontalHeader()->setStretchLastSection(true);
    DBGrid->verticalHeader()->setDefaultSectionSize(20);
    FModel = new TLookupModel(this);
    DBGrid->setModel(FModel);
    clientLayout->addWidget(DBGrid, 1);
    layout->addWidget(client, 1);
    PanelBottom = new QWidget(this);
    PanelBottom->setFixedHeight(56);
    layout->addWidget(PanelBottom);
    ButtonRitorna = new QPushButton(QStringLiteral("Ritorna"), PanelBottom);
    ButtonRitorna->setGeometry(254, 14, 75, 28);
    ButtonAnnulla = new QPushButton(QStringLiteral("Annulla"), PanelBottom);
    ButtonAnnulla->setGeometry(444, 14, 75, 28);
    if (auto* media = TDataModuleMedia::Instance()) {
        ButtonRitorna->setIcon(media->Icon(TDataModuleMedia::IcoConferma));
        ButtonAnnulla->setIcon(media->Icon(TDataModuleMedia::IcoAnnulla));
    }
    ButtonRitorna->setAutoDefault(false);
    ButtonAnnulla->setAutoDefault(false);
    connect(ButtonRitorna, &QPushButton::clicked, this, [this] { ButtonRitornaClick(); });
    connect(ButtonAnnulla, &QPushButton::clicked, this, [this] { ButtonAnnullaClick(); });
    connect(EditRicerca, &QLineEdit::textEdited, this, [this] { RiavviaTimerRicerca(); });
    TimerRicerca.setInterval(200);
    connect(&TimerRicerca, &QTimer::timeout, this, [this] {
        TimerRicerca.stop();
        EseguiRicerca();
    });
    EditRicerca->installEventFilter(this);
    DBGrid->installEventFilter(this);
    DBGrid->viewport()->installEventFilter(this);
    resize(784, 561);
    zsv::CentraSulDesktop(this);
}

TFormRicerca::~TFormRicerca() {
    FModel->Reset(nullptr);
    IBQuery.reset();
    IBTransaction.reset();
}

void TFormRicerca::SetDBArchivio(fb::Database* db) {
    FDBArchivio = db;
}

void TFormRicerca::SetTestoIniziale(const QString& testo) {
    EditRicerca->setText(testo);
    if (!testo.isEmpty())
        DBGrid->setFocus();
}

QStringList TFormRicerca::PreparaSQLRicerca() const {
    return FDatiRicerca->PreparaSQLRicerca(EditRicerca->text());
}

void TFormRicerca::EseguiRicerca() {
    ++FRicerche;
    FModel->Reset(nullptr);
    IBQuery.reset();
    if (!IBTransaction)
        IBTransaction = std::make_unique<fb::Transaction>(*FDBArchivio);
    if (IBTransaction->active())
        IBTransaction->rollback();
    try {
        IBTransaction->start();
        IBQuery = std::make_unique<fb::Statement>(*FDBArchivio, *IBTransaction);
        IBQuery->prepare(PreparaSQLRicerca(), fb::ParamParsing::None);
        IBQuery->execute();
        FModel->Reset(IBQuery.get());
    } catch (const std::exception& e) {
        // A configuration the database rejects: say why and stay usable (empty list).
        FModel->Reset(nullptr);
        IBQuery.reset();
        zsv::Dialogs::Instance().Message(this, zsv::BoxKind::Error, zsv::messageOf(e));
        return;
    }
    if (HaRighe()) {
        DBGrid->setCurrentIndex(FModel->index(0, 0));
        DBGrid->resizeColumnToContents(0);
    }
}

void TFormRicerca::RiavviaTimerRicerca() {
    TimerRicerca.stop();
    TimerRicerca.start();
}

bool TFormRicerca::HaRighe() const {
    return FModel->rowCount() > 0;
}

QString TFormRicerca::Ritorno() const {
    if (!HaRighe() || !FDatiRicerca)
        return {};
    const int riga = qMax(0, DBGrid->currentIndex().row());
    return FDatiRicerca->PrefissoRitorno + FModel->Testo(riga, 0);
}

void TFormRicerca::ButtonRitornaClick() {
    if (HaRighe())
        accept();
    else
        zsv::Dialogs::Instance().Message(this, zsv::BoxKind::Warning,
                                         QStringLiteral("Nessun record selezionato"));
}

void TFormRicerca::ButtonAnnullaClick() {
    reject();
}

void TFormRicerca::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Filled when the window opens, not again when it comes back from being minimised.
    if (!event->spontaneous())
        EseguiRicerca();
}

void TFormRicerca::keyPressEvent(QKeyEvent* event) {
    // Only Enter has a meaning here; Escape does not close the window as it would a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFormRicerca::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool invio = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (invio && watched == EditRicerca) {
            DBGrid->setFocus();
            return true;
        }
        if (invio && watched == DBGrid) {
            if (HaRighe())
                ButtonRitornaClick();
            return true;
        }
        // The grid may have the focus from the start (an initial text): what the user types still
        // goes to the search text.
        const auto* tasto = static_cast<QKeyEvent*>(event);
        if (watched == DBGrid && !tasto->text().isEmpty() && tasto->text().at(0).isPrint() &&
            !(tasto->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            EditRicerca->setFocus();
            QCoreApplication::sendEvent(EditRicerca, event);
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == DBGrid->viewport()) {
        if (HaRighe())
            ButtonRitornaClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
