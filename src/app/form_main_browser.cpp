// The photo browser of the main window: filter, photo statement, paging, grid and status line.
#include "app/FormMain.h"
#include "browser/PanelDelegate.h"
#include "browser/PanelGeometry.h"
#include "browser/PhotoGridModel.h"
#include "browser/PhotoQuery.h"
#include "browser/ThumbnailLoader.h"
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

// The wait cursor for as long as it lives.
class CursoreAttesa {
public:
    CursoreAttesa() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursoreAttesa() { QApplication::restoreOverrideCursor(); }
    CursoreAttesa(const CursoreAttesa&) = delete;
    CursoreAttesa& operator=(const CursoreAttesa&) = delete;
};
} // namespace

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
                if (!FSincronizzaGriglia && current.isValid())
                    FDMemTable.MoveTo(current.row());
            });

    connect(EditFiltroCodice, &QLineEdit::textEdited, this, [this] { AvviaRitardoFiltro(); });
    connect(EditFiltroTitolo, &QLineEdit::textEdited, this, [this] { AvviaRitardoFiltro(); });
    connect(ComboClassificazione, &QComboBox::activated, this, Protetto([this] { ApplicaFiltro(); }));
    connect(ComboPagina, &QComboBox::activated, this, Protetto([this] {
                int conta = 0;
                CaricaPagina(conta);
            }));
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
    fb::Transaction tr(DBArchivio);
    tr.start();
    fb::Statement st(DBArchivio, tr);
    st.prepare(QStringList{"SELECT DISTINCT", "  COALESCE(CLASSIFICAZIONE,'')", "FROM",
                           "  ZOLITEMPHOTO", "WHERE", "  STATUS='ATTIVO'", "ORDER BY", "  1"});
    for (st.execute(); !st.eof(); st.next())
        ComboClassificazione->addItem(st.asText(0));
    if (ComboClassificazione->findText(QString(), Qt::MatchExactly) < 0)
        ComboClassificazione->insertItem(0, QString());
    ComboClassificazione->setCurrentIndex(-1);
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

void TFormMain::SetContaFoto(int conta) {
    FContaFoto = conta;
    TextContaFoto->setText(QString::number(conta));
    TextContaFoto->repaint();
    AggiornaPagine();
}

void TFormMain::AggiornaPagine() {
    ComboPagina->clear();
    const int n = NumeroPagine(FContaFoto, GetFotoPerPagina());
    if (n == 0) {
        ComboPagina->addItem(QStringLiteral("0"));
        SetPagina(0);
    } else {
        for (int i = 1; i <= n; ++i)
            ComboPagina->addItem(QString::number(i));
        SetPagina(1);
    }
    TextContaPagine->setText(QString::number(n));
    TextContaPagine->repaint();
}

void TFormMain::CaricaPagina(int& conta) {
    const CursoreAttesa attesa;
    // The batch ends (and the grid follows again) also when the database fails midway.
    zsv::PageBuffer::Batch batch(FDMemTable);
    FDMemTable.Clear();
    QStringList base;
    PreparaQueryFoto(base);
    fb::Transaction tr(DBArchivio);
    tr.start();
    conta = ContaRecord(base, tr);
    if (conta > 0) {
        const int size = GetFotoPerPagina();
        int pagina = GetPagina();
        // A page past the end (rows gone since the list was built) shows the last one.
        const int pagine = NumeroPagine(conta, size);
        if (pagina > pagine)
            pagina = pagine;
        FPaginaCaricata = pagina;
        fb::Statement st(DBArchivio, tr);
        st.prepare(ComponiQueryPagina(base, size, CalcolaSkip(pagina, size)));
        for (st.execute(); !st.eof(); st.next())
            FDMemTable.AppendFrom(st);
    } else {
        FPaginaCaricata = 0;
    }
    FDMemTable.First();
}

void TFormMain::CaricaPrimaPagina() {
    // A new page size: page 1 again, the count kept, the page list rebuilt for the size.
    SetPagina(1);
    int conta = 0;
    CaricaPagina(conta);
    AggiornaPagine();
}

void TFormMain::AggiornaGriglia() {
    PanelGridCaption->clear();
    Grid->setVisible(false);
    PanelGridCaption->setVisible(true);
    int conta = 0;
    CaricaPagina(conta);
    SetContaFoto(conta);
    // The list shows the page whose rows are on screen.
    if (FPaginaCaricata > 1)
        SetPagina(FPaginaCaricata);
    if (conta > 0) {
        PanelGridCaption->setVisible(false);
        Grid->setVisible(true);
        AdattaGriglia();
    } else {
        for (QToolButton* b : {ButtonFoto, ButtonNote, ButtonRotate, ButtonDelete})
            b->setEnabled(false);
        StatusPanel0->clear();
        if (FiltroAttivo())
            PanelGridCaption->setText(QStringLiteral("Nessuna foto"));
    }
}

void TFormMain::ApplicaFiltro() {
    TimerDelay->stop();
    NascondiAttesa();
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
    // The next page once this load is over: its statement is not part of the load.
    QTimer::singleShot(0, this, [this, generazione] { RichiediPaginaVicina(generazione); });
}

void TFormMain::RichiediPaginaVicina(int generazione) {
    if (generazione != FMiniature->Generazione() || FPaginaCaricata < 1)
        return;
    const int size = GetFotoPerPagina();
    if (FPaginaCaricata >= NumeroPagine(FContaFoto, size))
        return;
    try {
        QStringList base;
        PreparaQueryFoto(base);
        fb::Transaction tr(DBArchivio);
        tr.start();
        fb::Statement st(DBArchivio, tr);
        st.prepare(ComponiQueryPagina(base, size, CalcolaSkip(FPaginaCaricata + 1, size)));
        QStringList foto;
        for (st.execute(); !st.eof(); st.next())
            foto << GetFileFoto(st.asText(QStringLiteral("PERCORSOFOTO")),
                                st.asText(QStringLiteral("NOMEFILE")));
        for (const QString& f : foto)
            FMiniature->Richiedi(f, TPrioritaMiniatura::PaginaVicina);
    } catch (const std::exception&) {
        // Only a head start: the page itself reads its rows again when it is shown.
    }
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
    int conta = 0;
    if (key == Qt::Key_PageUp && row == 0 && pagina > 1) {
        SetPagina(pagina - 1);
        CaricaPagina(conta);
        FDMemTable.Last();
        return true;
    }
    if (key == Qt::Key_PageDown && row >= 0 && row == FDMemTable.RecordCount() - 1 && pagina >= 1 &&
        pagina < ComboPagina->count()) {
        SetPagina(pagina + 1);
        CaricaPagina(conta);
        return true;
    }
    return false;
}

QString TFormMain::FotoCorrente() const {
    return GetFileFoto(FDMemTable.Value(QStringLiteral("PERCORSOFOTO")).toString(),
                       FDMemTable.Value(QStringLiteral("NOMEFILE")).toString());
}

void TFormMain::FDMemTableAfterScroll(int row) {
    const QString testo = HaRiga() ? QStringLiteral("Foto corrente: %1").arg(FDMemTable.RecNo())
                                   : QString();
    StatusPanel0->setText(testo);
    for (QToolButton* b : {ButtonFoto, ButtonNote, ButtonRotate, ButtonDelete})
        b->setEnabled(!testo.isEmpty());
    ButtonRefresh->setEnabled(FiltroAttivo() && !testo.isEmpty());
    // The grid's highlight follows the buffer's cursor.
    FSincronizzaGriglia = true;
    if (row >= 0 && row < FGridModel->rowCount())
        Grid->setCurrentIndex(FGridModel->index(row));
    else
        Grid->clearSelection();
    FSincronizzaGriglia = false;
}

void TFormMain::RendiCorrente(const QVariant& id) {
    if (!id.isNull() && !FDMemTable.Locate(QStringLiteral("ID"), id))
        FDMemTable.First();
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
        } else if (Grid && watched == Grid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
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
