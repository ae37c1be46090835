// The photo browser of the main window: filter, photo statement, paging, grid and status line.
#include "app/FormMain.h"
#include "platform/ArchiveWorker.h"
#include "browser/PanelDelegate.h"
#include "browser/PanelGeometry.h"
#include "browser/PhotoGridModel.h"
#include "browser/PhotoQuery.h"
#include "browser/ThumbnailLoader.h"
#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "qks/QKSDBUtility.h"
#include "ui/ActivityIndicator.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

namespace {
const QString kPers = QStringLiteral("Pers.");
// A page size that is not a number, or a custom one below 1, counts as this.
constexpr int kFotoPerPaginaPredefinite = 24;
// The thumbnail count appears only when the page's thumbnails take longer than this.
constexpr int kRitardoAvanzamentoMs = 300;

// The worker's lane of the classification list.
constexpr int kLaneClassificazioni = 3;

} // namespace

const QString TFormMain::kArchivioNonRisponde = zsv::ArchiveWorker::TestoSilenzio();

void TFormMain::CollegaBrowser() {
    TimerDelay = new QTimer(this);
    TimerDelay->setInterval(500);
    connect(TimerDelay, &QTimer::timeout, this, Protetto([this] { ApplicaFiltro(); }));

    // Made before the delegate, which paints from its cache.
    FMiniature = new TThumbnailLoader({}, this);
    FGridModel = new TPhotoGridModel(FDMemTable, this);
    FGridDelegate = new TPanelDelegate(
        FDMemTable, [this](int row) { return FotoDellaRiga(row); }, *FMiniature, this);
    Grid->setModel(FGridModel);
    Grid->setItemDelegate(FGridDelegate);
    Grid->setUniformItemSizes(true);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Grid->viewport()->installEventFilter(this);
    Grid->installEventFilter(this);
    connect(FGridModel, &TPhotoGridModel::CurrentRowChanged, this,
            [this](int row) { FDMemTableAfterScroll(row); });
    // Every refill of the page asks for its thumbnails; each one repaints its own panels.
    connect(FGridModel, &QAbstractItemModel::modelReset, this, [this] { RichiediMiniature(); });
    connect(FMiniature, &TThumbnailLoader::MiniaturaPronta, this,
            [this](const QString& foto) { AggiornaPannelliFoto(foto); });
    StatusMiniature = new QLabel(statusBar());
    StatusMiniature->setVisible(false);
    statusBar()->addWidget(StatusMiniature);
    FRitardoAvanzamento = new QTimer(this);
    FRitardoAvanzamento->setSingleShot(true);
    FRitardoAvanzamento->setInterval(kRitardoAvanzamentoMs);
    connect(FRitardoAvanzamento, &QTimer::timeout, this,
            [this] { StatusMiniature->setVisible(true); });
    connect(FMiniature, &TThumbnailLoader::Avanzamento, this,
            [this](int completate, int richieste) {
                MostraAvanzamentoMiniature(completate, richieste);
            });
    // The rotation runs in the handler connected after this one (the actions are wired later);
    // the cursor comes back when control returns to the event loop.
    connect(ActionRotate, &QAction::triggered, this, [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QTimer::singleShot(0, this, [] { QApplication::restoreOverrideCursor(); });
    });
    connect(Grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // The user moved in the grid: the page buffer follows.
                if (current.isValid())
                    FDMemTable.MoveTo(current.row());
            });

    connect(EditFiltroCodice, &QLineEdit::textEdited, this, [this] { AvviaRitardoFiltro(); });
    connect(EditFiltroTitolo, &QLineEdit::textEdited, this, [this] { AvviaRitardoFiltro(); });
    connect(ComboClassificazione, &QComboBox::activated, this,
            Protetto([this] { ApplicaFiltro(); }));
    connect(ComboPagina, &QComboBox::activated, this, Protetto([this] { CaricaPagina(); }));
    connect(ComboFotoPerPagina, &QComboBox::activated, this, Protetto([this] {
                EditFotoPaginaPers->setVisible(ComboFotoPerPagina->currentText() == kPers);
                CaricaPrimaPagina();
            }));
    EditFotoPaginaPers->installEventFilter(this);

    connect(NavPrima, &QToolButton::clicked, this, [this] { FDMemTable.First(); });
    connect(NavPrecedente, &QToolButton::clicked, this, [this] { FDMemTable.Prior(); });
    connect(NavSuccessiva, &QToolButton::clicked, this, [this] { FDMemTable.Next(); });
    connect(NavUltima, &QToolButton::clicked, this, [this] { FDMemTable.Last(); });
}

void TFormMain::CaricaClassificazioni() {
    if (!FPager) {
        FPager =
            new zsv::PhotoPager(*new zsv::ArchiveWorker(DBArchivio.sameSettings(), this), this);
        connect(FPager, &zsv::PhotoPager::PageReady, this,
                [this](const zsv::PhotoPage& p) { MostraPagina(p); });
        connect(FPager, &zsv::PhotoPager::PageAhead, this,
                [this](const zsv::PhotoPage& p) { MiniatureVicine(p); });
        connect(FPager, &zsv::PhotoPager::LoadingChanged, this,
                [this](bool inCorso) { MostraCaricamento(inCorso); });
        connect(FPager, &zsv::PhotoPager::LoadFailed, this, [this](const QString& messaggio) {
            // The page on screen stays: shown again when the typing delay had hidden it, so
            // that the grid agrees with the counters and the row actions.
            if (FDMemTable.RecordCount() > 0 && !Grid->isVisible()) {
                PanelGridCaption->setVisible(false);
                Grid->setVisible(true);
                AdattaGriglia();
            }
            // A command that waits for this page reports its failure itself.
            if (!FPaginaPerComando)
                MostraErrore(zsv::Error(messaggio));
        });
        connect(Worker(), &zsv::ArchiveWorker::ServerSilentChanged, this,
                [this](bool silenzio) { MostraSilenzioServer(silenzio); });
        connect(Worker(), &zsv::ArchiveWorker::Failed, this,
                [this](const QString& messaggio) { MostraErrore(zsv::Error(messaggio)); });
    }
    // The list fills when it arrives: the window does not wait for it.
    Worker()->Submit(
        kLaneClassificazioni, zsv::ArchiveWorker::Kind::Replace,
        [this](fb::Database& db) -> zsv::ArchiveWorker::Answer {
            fb::Transaction tr(db);
            tr.start();
            fb::Statement st(db, tr);
            st.prepare(QStringList{"SELECT DISTINCT", "  COALESCE(CLASSIFICAZIONE,'')", "FROM",
                                   "  ZOLITEMPHOTO", "WHERE", "  STATUS='ATTIVO'", "ORDER BY",
                                   "  1"});
            QStringList voci;
            for (st.execute(); !st.eof(); st.next())
                voci << st.asText(0);
            // Runs on the window thread, where `this` lives.
            return [this, voci] {
                const QString scelta = ComboClassificazione->currentText();
                const int indice = ComboClassificazione->currentIndex();
                ComboClassificazione->clear();
                ComboClassificazione->addItems(voci);
                if (ComboClassificazione->findText(QString(), Qt::MatchExactly) < 0)
                    ComboClassificazione->insertItem(0, QString());
                ComboClassificazione->setCurrentIndex(
                    indice < 0 ? -1 : ComboClassificazione->findText(scelta, Qt::MatchExactly));
            };
        });
}

void TFormMain::PreparaTabellaFoto() {
    fb::Transaction tr(DBArchivio);
    tr.start();
    fb::Statement st(DBArchivio, tr);
    st.prepare(QStringLiteral("SELECT FIRST 1 * FROM ZOLITEMPHOTO"));
    FDMemTable.SetColumns(st.columns());
}

TFiltro TFormMain::LeggiFiltro() const {
    TFiltro f;
    f.CodiceItem = EditFiltroCodice->text();
    f.Titolo = EditFiltroTitolo->text();
    f.Classificazione = ComboClassificazione->currentText();
    f.EstensioneCodice = FEstensioneCodice;
    return f;
}

void TFormMain::ImpostaFiltro(const TFiltro& filtro) {
    // setText is not a user edit: the typing delay does not start.
    EditFiltroCodice->setText(filtro.CodiceItem);
    EditFiltroTitolo->setText(filtro.Titolo);
    ComboClassificazione->setCurrentIndex(
        ComboClassificazione->findText(filtro.Classificazione, Qt::MatchExactly));
    FEstensioneCodice = filtro.EstensioneCodice;
}

bool TFormMain::FiltroAttivo() const {
    return LeggiFiltro().HasValues();
}

void TFormMain::PreparaQueryFoto(QStringList& lines) const {
    lines += ComponiQueryFoto(LeggiFiltro());
}

int TFormMain::GetFotoPerPagina() const {
    const QString scelta = ComboFotoPerPagina->currentText();
    const int size = LeggiNumero(scelta == kPers ? EditFotoPaginaPers->text() : scelta,
                                 kFotoPerPaginaPredefinite);
    return size < 1 ? kFotoPerPaginaPredefinite : size;
}

int TFormMain::GetPagina() const {
    return LeggiNumero(ComboPagina->currentText(), 1);
}

void TFormMain::SetPagina(int pagina) {
    ComboPagina->setCurrentIndex(ComboPagina->findText(QString::number(pagina), Qt::MatchExactly));
}

int TFormMain::ContaFoto() const {
    return FPager ? FPager->Count() : 0;
}

bool TFormMain::CaricamentoInCorso() const {
    return FPager && FPager->Loading();
}

void TFormMain::FermaArchivio() {
    if (!Worker() || Worker()->Stopped())
        return;
    // Short: closing has the command thread and the settings to wait for as well, all within
    // the limit a termination signal sets.
    Worker()->Stop(std::chrono::milliseconds(500));
}

void TFormMain::SetContaFoto(int conta) {
    TextContaFoto->setText(QString::number(conta));
    const int pagine = NumeroPagine(conta, GetFotoPerPagina());
    // The list is built anew only when it would be another one: paging keeps it as it is.
    if (ComboPagina->count() != qMax(1, pagine) ||
        TextContaPagine->text() != QString::number(pagine))
        AggiornaPagine();
}

void TFormMain::AggiornaPagine() {
    ComboPagina->clear();
    const int n = NumeroPagine(ContaFoto(), GetFotoPerPagina());
    if (n == 0) {
        ComboPagina->addItem(QStringLiteral("0"));
        SetPagina(0);
    } else {
        for (int i = 1; i <= n; ++i)
            ComboPagina->addItem(QString::number(i));
        SetPagina(1);
    }
    TextContaPagine->setText(QString::number(n));
}

void TFormMain::CaricaPagina(zsv::PageCursor cursore) {
    if (FPager)
        FPager->ShowPage(GetPagina(), GetFotoPerPagina(), std::move(cursore));
}

void TFormMain::CaricaPrimaPagina() {
    // A new page size: page 1 again, the count kept, the page list rebuilt for the size.
    SetPagina(1);
    CaricaPagina();
}

void TFormMain::AggiornaGriglia(zsv::PageCursor cursore) {
    if (FPager)
        FPager->Load(LeggiFiltro(), GetPagina(), GetFotoPerPagina(), std::move(cursore));
}

void TFormMain::MostraPagina(const zsv::PhotoPage& p) {
    {
        // The batch ends (and the grid follows again) also when a row cannot be taken.
        zsv::PageBuffer::Batch batch(FDMemTable);
        FDMemTable.Clear();
        QList<int> colonne;
        for (const fb::ColumnInfo& c : FDMemTable.Columns())
            colonne << int(p.columns.indexOf(c.name));
        for (const QList<QVariant>& riga : p.rows) {
            QList<QVariant> valori;
            valori.reserve(colonne.size());
            for (const int c : colonne)
                valori << (c >= 0 ? riga.value(c) : QVariant());
            FDMemTable.AppendRow(std::move(valori));
        }
        switch (p.cursor.mode) {
        case zsv::PageCursor::Mode::Last:
            FDMemTable.Last();
            break;
        case zsv::PageCursor::Mode::Id:
            if (!p.cursor.id.isNull() && FDMemTable.Locate(QStringLiteral("ID"), p.cursor.id))
                break;
            [[fallthrough]];
        case zsv::PageCursor::Mode::First:
            FDMemTable.First();
            break;
        }
    }
    SetContaFoto(p.count);
    // The list shows the page whose rows are on screen.
    if (p.page >= 1)
        SetPagina(p.page);
    if (p.count > 0) {
        PanelGridCaption->setVisible(false);
        Grid->setVisible(true);
        AdattaGriglia();
    } else {
        Grid->setVisible(false);
        PanelGridCaption->setVisible(true);
        StatusPanel0->clear();
        PanelGridCaption->setText(FiltroAttivo() ? QStringLiteral("Nessuna foto") : QString());
    }
    FDMemTableAfterScroll(FDMemTable.CurrentRow());
}

void TFormMain::MostraCaricamento(bool inCorso) {
    // The old page stays on screen, marked as being replaced: its counters and panels greyed,
    // its row actions off.  Typing, paging and closing stay possible.
    for (QWidget* w :
         std::initializer_list<QWidget*>{TextContaFoto, TextContaPagine, Grid->viewport()})
        w->setEnabled(!inCorso);
    if (inCorso) {
        for (QToolButton* b : {ButtonFoto, ButtonNote, ButtonRotate, ButtonDelete, ButtonRefresh})
            b->setEnabled(false);
        for (QAction* a : {ActionApriFoto, ActionApriNote, ActionRotate, ActionDelete})
            a->setEnabled(false);
        MostraAttesa();
    } else {
        for (QAction* a : {ActionApriFoto, ActionApriNote, ActionRotate, ActionDelete})
            a->setEnabled(true);
        if (!TimerDelay->isActive())
            NascondiAttesa();
        FDMemTableAfterScroll(FDMemTable.CurrentRow());
    }
}

void TFormMain::MostraSilenzioServer(bool silenzio) {
    if (silenzio)
        StatusPanel0->setText(kArchivioNonRisponde);
    else if (StatusPanel0->text() == kArchivioNonRisponde)
        FDMemTableAfterScroll(FDMemTable.CurrentRow());
}

void TFormMain::ApplicaFiltro() {
    TimerDelay->stop();
    // A new filter starts from its first page.
    SetPagina(1);
    AggiornaGriglia();
}

void TFormMain::AvviaRitardoFiltro() {
    TimerDelay->stop();
    PanelGridCaption->clear();
    Grid->setVisible(false);
    PanelGridCaption->setVisible(true);
    if (!FiltroAttivo())
        NascondiAttesa();
    else if (!ActivityIndicator->Animate())
        MostraAttesa();
    TimerDelay->start();
}

void TFormMain::AdattaGriglia() {
    const int altezza = Grid->height();
    const int righe = qMax(1, altezza / 120);
    FGridDelegate->SetAltezzaPannello(qMax(1, altezza / righe));
    Grid->doItemsLayout();
    ActivityIndicator->move(PanelGrid->width() / 2 - ActivityIndicator->width() / 2,
                            PanelGrid->height() / 2 - ActivityIndicator->height() / 2);
}

void TFormMain::MostraAttesa() {
    ActivityIndicator->setVisible(true);
    ActivityIndicator->raise();
    ActivityIndicator->SetAnimate(true);
}

void TFormMain::NascondiAttesa() {
    ActivityIndicator->SetAnimate(false);
    ActivityIndicator->setVisible(false);
}

QString TFormMain::GetFileFoto(const QString& cartella, const QString& nome) const {
    return ::GetFileFoto(cartella, nome, FImagePath);
}

bool TFormMain::HaRiga() const {
    return FDMemTable.IsOpen() && FDMemTable.RecordCount() > 0 && FDMemTable.HasRow();
}

QString TFormMain::FotoDellaRiga(int row) const {
    return GetFileFoto(FDMemTable.Value(row, QStringLiteral("PERCORSOFOTO")).toString(),
                       FDMemTable.Value(row, QStringLiteral("NOMEFILE")).toString());
}

void TFormMain::RichiediMiniature() {
    FRighePerFoto.clear();
    const int generazione = FMiniature->NuovaGenerazione();
    const int righe = FGridModel->rowCount();
    if (righe == 0)
        return;
    for (int row = 0; row < righe; ++row)
        if (const QString foto = FotoDellaRiga(row); !foto.isEmpty())
            FRighePerFoto[foto].append(row);
    // The rows on screen first, then the rest of the page in its order.  A grid hidden during
    // the load shows its top rows first once painted, and paint asks for what it shows first.
    if (Grid->isVisible()) {
        const QRect schermo = Grid->viewport()->rect();
        for (int row = 0; row < righe; ++row)
            if (schermo.intersects(Grid->visualRect(FGridModel->index(row))))
                FMiniature->Richiedi(FotoDellaRiga(row), TPrioritaMiniatura::Visibile);
    }
    for (int row = 0; row < righe; ++row)
        FMiniature->Richiedi(FotoDellaRiga(row), TPrioritaMiniatura::Pagina);
    // The next page once this one is on screen: the worker reads it only when idle.
    QTimer::singleShot(0, this, [this, generazione] { RichiediPaginaVicina(generazione); });
}

void TFormMain::RichiediPaginaVicina(int generazione) {
    if (generazione != FMiniature->Generazione() || !FPager || FPager->Page() < 1)
        return;
    const int size = GetFotoPerPagina();
    if (FPager->Page() >= NumeroPagine(FPager->Count(), size))
        return;
    FPager->ReadAhead(FPager->Page() + 1, size);
}

void TFormMain::MiniatureVicine(const zsv::PhotoPage& p) {
    // Only the page after the one on screen: a page read ahead for an older one is late.
    if (p.page != FPager->Page() + 1 || p.size != GetFotoPerPagina())
        return;
    const qsizetype percorso = p.columns.indexOf(QStringLiteral("PERCORSOFOTO"));
    const qsizetype nome = p.columns.indexOf(QStringLiteral("NOMEFILE"));
    if (percorso < 0 || nome < 0)
        return;
    for (const QList<QVariant>& riga : p.rows)
        FMiniature->Richiedi(
            GetFileFoto(riga.value(percorso).toString(), riga.value(nome).toString()),
            TPrioritaMiniatura::PaginaVicina);
}

void TFormMain::AggiornaPannelliFoto(const QString& foto) {
    for (int row : FRighePerFoto.value(foto))
        Grid->update(FGridModel->index(row));
}

void TFormMain::MostraAvanzamentoMiniature(int completate, int richieste) {
    if (richieste == 0 || completate >= richieste) {
        FRitardoAvanzamento->stop();
        StatusMiniature->setVisible(false);
        StatusMiniature->clear();
        return;
    }
    StatusMiniature->setText(QStringLiteral("Miniature: %1/%2").arg(completate).arg(richieste));
    if (!StatusMiniature->isVisible() && !FRitardoAvanzamento->isActive())
        FRitardoAvanzamento->start();
}

bool TFormMain::TastoGriglia(const QKeyEvent& event) {
    const int key = event.key();
    if (event.modifiers() & ~Qt::KeypadModifier)
        return false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        ActionApriFotoExecute(); // as a double click on the panel
        return true;
    }
    // Past the first or last panel of a page, Page Up / Page Down turn the page.
    const int row = FDMemTable.CurrentRow();
    const int pagina = GetPagina();
    if (key == Qt::Key_PageUp && row == 0 && pagina > 1) {
        SetPagina(pagina - 1);
        CaricaPagina({zsv::PageCursor::Mode::Last, {}});
        return true;
    }
    if (key == Qt::Key_PageDown && row >= 0 && row == FDMemTable.RecordCount() - 1 && pagina >= 1 &&
        pagina < ComboPagina->count()) {
        SetPagina(pagina + 1);
        CaricaPagina();
        return true;
    }
    return false;
}

QString TFormMain::FotoCorrente() const {
    return GetFileFoto(FDMemTable.Value(QStringLiteral("PERCORSOFOTO")).toString(),
                       FDMemTable.Value(QStringLiteral("NOMEFILE")).toString());
}

void TFormMain::FDMemTableAfterScroll(int row) {
    const QString testo =
        HaRiga() ? QStringLiteral("Foto corrente: %1").arg(FDMemTable.RecNo()) : QString();
    if (!(Worker() && Worker()->ServerSilent()))
        StatusPanel0->setText(testo);
    // A row about to be replaced is not one to act on.
    const bool attiva = !testo.isEmpty() && !CaricamentoInCorso();
    for (QToolButton* b : {ButtonFoto, ButtonNote, ButtonRotate, ButtonDelete})
        b->setEnabled(attiva);
    ButtonRefresh->setEnabled(FiltroAttivo() && attiva);
    // The grid's highlight follows the buffer's cursor; the buffer already stands there.
    // (The grid's own signal then moves the buffer to the row it stands on: nothing happens.)
    if (row >= 0 && row < FGridModel->rowCount())
        Grid->setCurrentIndex(FGridModel->index(row));
    else
        Grid->clearSelection();
}

bool TFormMain::RigaVisibile() const {
    return HaRiga() && !CaricamentoInCorso();
}

void TFormMain::GridDoubleClick(const QPoint& pos) {
    const QModelIndex index = Grid->indexAt(pos);
    if (!index.isValid())
        return;
    const QRect r = Grid->visualRect(index);
    const TPanelGeometry g = TPanelGeometry::Calcola(r.width(), r.height());
    if (g.Note.contains(pos - r.topLeft()))
        ActionApriNoteExecute();
    else
        ActionApriFotoExecute();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    try {
        if (watched == PanelGrid && event->type() == QEvent::Resize) {
            if (FGridDelegate)
                AdattaGriglia();
        } else if (watched == PanelHeader && event->type() == QEvent::Resize) {
            PanelPulsanti->move(PanelHeader->width() - PanelPulsanti->width(), 0);
        } else if (Grid && watched == Grid->viewport() &&
                   event->type() == QEvent::MouseButtonDblClick) {
            GridDoubleClick(static_cast<QMouseEvent*>(event)->position().toPoint());
            return true;
        } else if (Grid && watched == Grid && event->type() == QEvent::KeyPress) {
            if (TastoGriglia(*static_cast<QKeyEvent*>(event)))
                return true;
        } else if (watched == EditFotoPaginaPers && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                CaricaPrimaPagina();
        }
    } catch (const std::exception& e) {
        MostraErrore(e);
    }
    return QMainWindow::eventFilter(watched, event);
}
