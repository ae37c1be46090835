#include "external/FormRicerca.h"

#include "external/DatiRicerca.h"
#include "external/LookupModel.h"
#include "external/LookupSearch.h"
#include "platform/ArchiveWorker.h"
#include "ui/DataModuleMedia.h"
#include "ui/Dialogs.h"
#include "ui/SecondaryWindow.h"
#include "ui/WindowPlacement.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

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
    LabelStato = new QLabel(PanelBottom);
    LabelStato->setGeometry(8, 4, 236, 48);
    LabelStato->setWordWrap(true);
    if (auto* media = TDataModuleMedia::Instance()) {
        ButtonRitorna->setIcon(media->Icon(TDataModuleMedia::IcoConferma));
        ButtonAnnulla->setIcon(media->Icon(TDataModuleMedia::IcoAnnulla));
    }
    ButtonRitorna->setAutoDefault(false);
    ButtonAnnulla->setAutoDefault(false);
    connect(ButtonRitorna, &QPushButton::clicked, this, [this] { ButtonRitornaClick(); });
    connect(ButtonAnnulla, &QPushButton::clicked, this, [this] { ButtonAnnullaClick(); });
    connect(FModel, &TLookupModel::AltreRigheRichieste, this, [this] {
        if (FRicerca)
            FRicerca->Altre();
    });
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

TFormRicerca::~TFormRicerca() = default;

void TFormRicerca::SetArchivio(zsv::ArchiveWorker* worker) {
    delete FRicerca;
    FRicerca = nullptr;
    if (!worker)
        return;
    FRicerca = new TLookupSearch(*worker, this);
    connect(FRicerca, &TLookupSearch::Righe, this, &TFormRicerca::MostraRighe);
    connect(FRicerca, &TLookupSearch::Errore, this, &TFormRicerca::MostraErrore);
    connect(FRicerca, &TLookupSearch::InCorsoChanged, this, [this](bool inCorso) {
        if (inCorso)
            DBGrid->viewport()->setCursor(Qt::BusyCursor);
        else
            DBGrid->viewport()->unsetCursor();
    });
    const auto silenzio = [this](bool silent) {
        LabelStato->setText(silent ? zsv::ArchiveWorker::TestoSilenzio() : QString());
    };
    connect(worker, &zsv::ArchiveWorker::ServerSilentChanged, this, silenzio);
    silenzio(worker->ServerSilent());
}

void TFormRicerca::SetTestoIniziale(const QString& testo) {
    EditRicerca->setText(testo);
    FApertoSuCodice = !testo.isEmpty();
    if (FApertoSuCodice)
        DBGrid->setFocus();
}

QString TFormRicerca::TestoIniziale(const TDatiRicerca& dati, const QString& codice) {
    // The names alone cannot tell a column of codes: the designed statement refuses the return
    // column as the search column (the database calls its ORDER BY ambiguous), so a column of
    // codes is always another column.  The first search tells (MostraRighe).
    if (!dati.PrefissoRitorno.isEmpty() && codice.startsWith(dati.PrefissoRitorno))
        return codice.mid(dati.PrefissoRitorno.size());
    return codice;
}

QStringList TFormRicerca::PreparaSQLRicerca() const {
    return FDatiRicerca->PreparaSQLRicerca(EditRicerca->text());
}

void TFormRicerca::EseguiRicerca() {
    ++FRicerche;
    TimerRicerca.stop();
    if (!FRicerca)
        return;
    // The rows of the previous text stay until the new ones come, greyed.
    FModel->SetSuperate(true);
    FRicerca->Cerca(PreparaSQLRicerca());
}

void TFormRicerca::MostraRighe(const QStringList& colonne, const QList<QList<QVariant>>& righe,
                               bool prime, bool altre) {
    if (!prime) {
        FModel->Aggiungi(righe, altre);
        return;
    }
    FModel->Reset(colonne, righe, altre);
    // The code typed in the main window is not in the search column (one of descriptions, say):
    // the window opens as designed instead of on an empty list.
    if (std::exchange(FApertoSuCodice, false) && !HaRighe() && !RigheSuperate() &&
        FSceltaInAttesa == Scelta::Nessuna) {
        EditRicerca->clear();
        EditRicerca->setFocus();
        EseguiRicerca();
        return;
    }
    if (HaRighe()) {
        DBGrid->setCurrentIndex(FModel->index(0, 0));
        DBGrid->resizeColumnToContents(0);
    }
    // A choice made meanwhile, of the text typed last (searched anew when it changed since).
    if (const Scelta scelta = std::exchange(FSceltaInAttesa, Scelta::Nessuna);
        scelta != Scelta::Nessuna)
        Scegli(scelta);
}

void TFormRicerca::MostraErrore(const QString& messaggio) {
    // A configuration the database rejects, or a server gone: say why and stay usable (empty
    // list).  A choice made meanwhile has nothing left to choose from.
    FSceltaInAttesa = Scelta::Nessuna;
    if (FModel->Superate())
        FModel->Reset({}, {}, false);
    zsv::Dialogs::Instance().Message(this, zsv::BoxKind::Error, messaggio);
}

bool TFormRicerca::InCorso() const {
    return FRicerca && FRicerca->InCorso();
}

bool TFormRicerca::RigheSuperate() const {
    return TimerRicerca.isActive() || FModel->Superate();
}

void TFormRicerca::Scegli(Scelta scelta) {
    // The text typed last is searched at once, and chosen from when its rows are there.
    if (TimerRicerca.isActive())
        EseguiRicerca();
    if (FModel->Superate()) {
        FSceltaInAttesa = scelta;
        return;
    }
    if (scelta == Scelta::Sempre || HaRighe())
        ButtonRitornaClick();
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
    if (RigheSuperate()) {
        Scegli(Scelta::Sempre);
        return;
    }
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
    // Escape is "Annulla", wherever the focus is.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        ButtonAnnullaClick();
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
            Scegli(Scelta::SeRighe);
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
        // Not on a row that is being replaced.
        if (HaRighe() && !RigheSuperate())
            ButtonRitornaClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
