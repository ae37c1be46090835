// The main window's widgets bound to the photo browser: the fields and lists tell the browser
// what the user chose, the browser's signals tell the widgets what to show.
#include "app/FormMain.h"
#include "app/BarraStato.h"
#include "browser/GrigliaFoto.h"
#include "browser/AzioniFoto.h"
#include "browser/BrowserFoto.h"
#include "browser/PagineModel.h"
#include "browser/PhotoGridModel.h"
#include "platform/ArchiveWorker.h"
#include "platform/Error.h"
#include "ui/ActivityIndicator.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

void TFormMain::CollegaBrowser() {
    TBrowserFoto* b = FBrowser;
    ComboPagina->setModel(b->ModelloPagine());
    // The list fits its widest number whenever its pages change.
    const auto adatta = [this] { AdattaListaPagine(FBrowser->ModelloPagine()->Pagine()); };
    connect(b->ModelloPagine(), &QAbstractItemModel::rowsInserted, this, adatta);
    connect(b->ModelloPagine(), &QAbstractItemModel::rowsRemoved, this, adatta);
    Grid->ImpostaAzioni({ActionApriFoto, ActionApriNote, ActionRotate, ActionDelete});
    connect(Grid, &TGrigliaFoto::ApriFoto, this, Protetto([this] { ActionApriFotoExecute(); }));
    connect(Grid, &TGrigliaFoto::ApriNote, this, Protetto([this] { ActionApriNoteExecute(); }));

    // What the browser announces.
    connect(b, &TBrowserFoto::RigaCorrenteCambiata, this, [this](int row) { FDMemTableAfterScroll(row); });
    connect(b, &TBrowserFoto::PaginaMostrata, this, [this] { MostraPagina(); });
    connect(b, &TBrowserFoto::CaricamentoCambiato, this, [this](bool c) { MostraCaricamento(c); });
    connect(b, &TBrowserFoto::CaricamentoFallito, this,
            [this](quint64 richiesta, const QString& messaggio) { MostraFallimento(richiesta, messaggio); });
    // A command that waits for its page hears of it after the widgets.
    connect(b, &TBrowserFoto::PaginaMostrata, this,
            [this](quint64 richiesta) { ComandoConcluso(richiesta, QString()); });
    connect(b, &TBrowserFoto::CaricamentoFallito, this,
            [this](quint64 richiesta, const QString& e) { ComandoConcluso(richiesta, e); });
    connect(b, &TBrowserFoto::FiltroCambiato, this, [this](const TFiltro& f) { MostraFiltro(f); });
    connect(b, &TBrowserFoto::AttesaFiltro, this, [this](bool attivo) { MostraAttesaFiltro(attivo); });
    connect(b, &TBrowserFoto::SilenzioServer, this,
            [this](bool s) { FBarraStato->Silenzio(s, FBrowser->HaRiga() ? FBrowser->Righe().RecNo() : 0); });
    connect(b, &TBrowserFoto::Errore, this,
            [this](const QString& messaggio) { MostraErrore(zsv::Error(messaggio)); });
    connect(b, &TBrowserFoto::Classificazioni, this,
            [this](const QStringList& voci) { MostraClassificazioni(voci); });
    connect(b, &TBrowserFoto::LimitiFiltri, this,
            [this](int codice, int titolo) { LimitaFiltri(codice, titolo); });
    connect(b, &TBrowserFoto::AvanzamentoMiniature, FBarraStato, &TBarraStato::AvanzamentoMiniature);

    // What the user chooses.
    // A field's text is the filter's whatever set it; typing also starts the typing delay.
    connect(EditFiltroCodice, &QLineEdit::textChanged, b, &TBrowserFoto::ImpostaCodice);
    connect(EditFiltroTitolo, &QLineEdit::textChanged, b, &TBrowserFoto::ImpostaTitolo);
    connect(ComboClassificazione, &QComboBox::currentTextChanged, b,
            &TBrowserFoto::ImpostaClassificazione);
    connect(EditFiltroCodice, &QLineEdit::textEdited, b, &TBrowserFoto::ModificaCodice);
    connect(EditFiltroTitolo, &QLineEdit::textEdited, b, &TBrowserFoto::ModificaTitolo);
    connect(ComboClassificazione, &QComboBox::activated, this,
            Protetto([this] { FBrowser->ScegliClassificazione(ComboClassificazione->currentText()); }));
    connect(ComboPagina, &QComboBox::activated, this,
            [this](int indice) { Protetto([this, indice] { FBrowser->VaiAPagina(indice + 1); })(); });
    connect(ComboFotoPerPagina, &QComboBox::currentTextChanged, b,
            &TBrowserFoto::ImpostaSceltaFotoPerPagina);
    connect(EditFotoPaginaPers, &QLineEdit::textChanged, b, &TBrowserFoto::ImpostaFotoPersonalizzate);
    connect(ComboFotoPerPagina, &QComboBox::activated, this, Protetto([this] {
                EditFotoPaginaPers->setVisible(ComboFotoPerPagina->currentText() == TBrowserFoto::kPers);
                FBrowser->CaricaPrimaPagina();
                MostraFotoPersonalizzate();
            }));
    EditFotoPaginaPers->installEventFilter(this);

    zsv::PageBuffer& righe = b->Righe();
    connect(NavPrima, &QToolButton::clicked, this, [&righe] { righe.First(); });
    connect(NavPrecedente, &QToolButton::clicked, this, [&righe] { righe.Prior(); });
    connect(NavSuccessiva, &QToolButton::clicked, this, [&righe] { righe.Next(); });
    connect(NavUltima, &QToolButton::clicked, this, [&righe] { righe.Last(); });
}

// Forwards of the designed operations.
void TFormMain::ImpostaFiltro(const TFiltro& filtro) {
    FBrowser->ImpostaFiltro(filtro);
}

void TFormMain::ApplicaFiltro() {
    FBrowser->ApplicaFiltro();
}

void TFormMain::AggiornaGriglia(zsv::PageCursor cursore) {
    FBrowser->Aggiorna(std::move(cursore));
}

void TFormMain::CaricaPagina(int pagina, zsv::PageCursor cursore) {
    FBrowser->VaiAPagina(pagina, std::move(cursore));
}

// What the browser announced.
void TFormMain::MostraFiltro(const TFiltro& filtro) {
    // setText is not a user edit: the typing delay does not start.
    EditFiltroCodice->setText(filtro.CodiceItem);
    EditFiltroTitolo->setText(filtro.Titolo);
    ComboClassificazione->setCurrentIndex(
        ComboClassificazione->findText(filtro.Classificazione, Qt::MatchExactly));
}

void TFormMain::MostraClassificazioni(const QStringList& voci) {
    const QString scelta = ComboClassificazione->currentText();
    const int indice = ComboClassificazione->currentIndex();
    ComboClassificazione->clear();
    ComboClassificazione->addItems(voci);
    if (ComboClassificazione->findText(QString(), Qt::MatchExactly) < 0)
        ComboClassificazione->insertItem(0, QString());
    ComboClassificazione->setCurrentIndex(
        indice < 0 ? -1 : ComboClassificazione->findText(scelta, Qt::MatchExactly));
}

void TFormMain::MostraPagina() {
    TextContaFoto->setText(QString::number(FBrowser->Conta()));
    TextContaPagine->setText(QString::number(FBrowser->Pagine()));
    // The list names the page whose rows are on screen.
    ComboPagina->setCurrentIndex(TPagineModel::RigaDi(FBrowser->Pagina()));
    if (FBrowser->Conta() > 0) {
        MostraGriglia(true);
    } else {
        MostraGriglia(false);
        FBarraStato->Pulisci();
        PanelGridCaption->setText(FBrowser->FiltroAttivo() ? QStringLiteral("Nessuna foto") : QString());
    }
}

void TFormMain::MostraFallimento(quint64 richiesta, const QString& messaggio) {
    // The page on screen stays: shown again when the typing delay had hidden it, so that the
    // grid agrees with the counters, the page list and the row actions.
    if (FBrowser->Righe().RecordCount() > 0 && !Grid->isVisible())
        MostraGriglia(true);
    ComboPagina->setCurrentIndex(TPagineModel::RigaDi(FBrowser->Pagina()));
    // A command that waits for this page reports its failure itself.
    if (!FAttesaComando.Propria(richiesta))
        MostraErrore(zsv::Error(messaggio));
}

void TFormMain::MostraCaricamento(bool inCorso) {
    // The old page stays on screen, marked as being replaced: its counters and panels greyed,
    // its row actions off.  Typing, paging and closing stay possible.
    for (QWidget* w :
         std::initializer_list<QWidget*>{TextContaFoto, TextContaPagine, Grid->viewport()})
        w->setEnabled(!inCorso);
    if (inCorso)
        MostraAttesa(true);
    else if (!FBrowser->RitardoFiltroAttivo())
        MostraAttesa(false);
    FDMemTableAfterScroll(FBrowser->Righe().CurrentRow());
}

void TFormMain::MostraAttesaFiltro(bool filtroAttivo) {
    PanelGridCaption->clear();
    Grid->setVisible(false);
    PanelGridCaption->setVisible(true);
    if (!filtroAttivo)
        MostraAttesa(false);
    else if (!ActivityIndicator->Animate())
        MostraAttesa(true);
}

void TFormMain::MostraGriglia(bool griglia) {
    PanelGridCaption->setVisible(!griglia);
    Grid->setVisible(griglia);
    if (griglia)
        Grid->AdattaPannelli();
}

void TFormMain::MostraAttesa(bool attesa) {
    ActivityIndicator->setVisible(attesa);
    if (attesa)
        ActivityIndicator->raise();
    ActivityIndicator->SetAnimate(attesa);
}

void TFormMain::FDMemTableAfterScroll(int row) {
    Q_UNUSED(row);
    FBarraStato->FotoCorrente(FBrowser->HaRiga() ? FBrowser->Righe().RecNo() : 0);
    AggiornaAzioni();
}

void TFormMain::AggiornaAzioni() {
    // One enabled state for the button, the key and the menu entry of each action: the row is
    // one the user sees and no action is out on its photo.
    const bool attiva = FAzioni->Disponibile();
    for (QAction* a : {ActionApriFoto, ActionApriNote, ActionRotate, ActionDelete})
        a->setEnabled(attiva);
    ActionRefresh->setEnabled(FBrowser->FiltroAttivo() && FBrowser->RigaVisibile());
    // "Ritorna" chooses only a row the user sees, once.
    ButtonRitorna->setEnabled(!FBrowser->Caricamento() && !FScelta);
    // While the choice is being written, "Annulla" would end the program with a write that may
    // still commit: it waits for the write's outcome.
    ButtonAnnulla->setEnabled(!FScelta);
}

void TFormMain::MostraFotoPersonalizzate() {
    // A custom size that is no number, or below 1, pages by 24: the box says so rather than keep
    // showing what is not in use.
    if (ComboFotoPerPagina->currentText() != TBrowserFoto::kPers)
        return;
    const QString inUso = QString::number(FBrowser->FotoPerPagina());
    if (EditFotoPaginaPers->text() != inUso)
        EditFotoPaginaPers->setText(inUso);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    try {
        if (watched == PanelGrid && event->type() == QEvent::Resize) {
            ActivityIndicator->move(PanelGrid->width() / 2 - ActivityIndicator->width() / 2,
                                    PanelGrid->height() / 2 - ActivityIndicator->height() / 2);
        } else if (watched == PanelHeader && event->type() == QEvent::Resize) {
            PanelPulsanti->move(PanelHeader->width() - PanelPulsanti->width(), 0);
        } else if (watched == EditFotoPaginaPers && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                FBrowser->CaricaPrimaPagina();
                MostraFotoPersonalizzate();
            }
        }
    } catch (const std::exception& e) {
        MostraErrore(e);
    }
    return QMainWindow::eventFilter(watched, event);
}
