// Filter, paging, current row and thumbnails of the photo browser.
#include "browser/BrowserFoto.h"

#include "browser/PagineModel.h"
#include "browser/PhotoGridModel.h"
#include "browser/PhotoQuery.h"
#include "browser/ThumbnailLoader.h"
#include "platform/ArchiveWorker.h"
#include "platform/EventWakeup.h"

#include <QItemSelectionModel>
#include <QTimer>

const QString TBrowserFoto::kPers = QStringLiteral("Pers.");

TBrowserFoto::TBrowserFoto(QObject* parent)
    : QObject(parent), FMiniature(new TThumbnailLoader({}, this)),
      FTimerFiltro(new QTimer(this)) {
    FGridModel = new TPhotoGridModel(FDMemTable, this);
    FSelezione = new QItemSelectionModel(FGridModel, this);
    FPagine = new TPagineModel(this);
    FTimerFiltro->setSingleShot(true);
    FTimerFiltro->setInterval(kRitardoFiltroMs);
    connect(FTimerFiltro, &QTimer::timeout, this, [this] { ApplicaFiltro(); });

    // One current row: the buffer's cursor, which the selection model follows and moves.
    connect(FGridModel, &TPhotoGridModel::CurrentRowChanged, this, [this](int row) {
        if (row >= 0 && row < FGridModel->rowCount())
            FSelezione->setCurrentIndex(FGridModel->index(row),
                                        QItemSelectionModel::ClearAndSelect);
        else
            FSelezione->clear();
        emit RigaCorrenteCambiata(row);
    });
    connect(FSelezione, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid() && current.row() != FDMemTable.CurrentRow())
                    FDMemTable.MoveTo(current.row());
            });
    // Every refill of the page asks for its thumbnails; each one repaints its own panels.
    connect(FGridModel, &QAbstractItemModel::modelReset, this, [this] { RichiediMiniature(); });
    connect(FMiniature, &TThumbnailLoader::MiniaturaPronta, this,
            [this](const QString& foto) { MiniaturaPronta(foto); });
    connect(FMiniature, &TThumbnailLoader::Avanzamento, this, &TBrowserFoto::AvanzamentoMiniature);
}

TBrowserFoto::~TBrowserFoto() {
    // The model observes the buffer, which goes with this object's members.
    delete FSelezione;
    FSelezione = nullptr;
    delete FGridModel;
    FGridModel = nullptr;
}

void TBrowserFoto::ImpostaFiltro(const TFiltro& filtro) {
    FTimerFiltro->stop();
    FFiltro = filtro;
    emit FiltroCambiato(FFiltro);
}

void TBrowserFoto::ModificaCodice(const QString& testo) {
    FFiltro.CodiceItem = testo;
    Modifica();
}

void TBrowserFoto::ModificaTitolo(const QString& testo) {
    FFiltro.Titolo = testo;
    Modifica();
}

void TBrowserFoto::Modifica() {
    FTimerFiltro->start();
    emit AttesaFiltro(FiltroAttivo());
}

void TBrowserFoto::ScegliClassificazione(const QString& testo) {
    FFiltro.Classificazione = testo;
    ApplicaFiltro();
}

bool TBrowserFoto::RitardoFiltroAttivo() const {
    return FTimerFiltro->isActive();
}

void TBrowserFoto::ApplicaFiltro() {
    // A new filter starts from its first page.
    AggiornaPagina(1);
}

int TBrowserFoto::Pagina() const {
    return FPager ? FPager->Page() : 0;
}

int TBrowserFoto::Pagine() const {
    return NumeroPagine(Conta(), FFotoPerPagina);
}

int TBrowserFoto::Conta() const {
    return FPager ? FPager->Count() : 0;
}

void TBrowserFoto::ImpostaSceltaFotoPerPagina(const QString& scelta) {
    FImpostazioni.SceltaFotoPerPagina = scelta;
    CalcolaFotoPerPagina();
}

void TBrowserFoto::ImpostaFotoPersonalizzate(const QString& testo) {
    FImpostazioni.FotoPersonalizzate = testo;
    CalcolaFotoPerPagina();
}

void TBrowserFoto::CalcolaFotoPerPagina() {
    const QString& scelta = FImpostazioni.SceltaFotoPerPagina;
    const int size = LeggiNumero(scelta == kPers ? FImpostazioni.FotoPersonalizzate : scelta,
                                 kFotoPerPaginaPredefinite);
    FFotoPerPagina = size < 1 ? kFotoPerPaginaPredefinite : size;
}

void TBrowserFoto::VaiAPagina(int pagina, zsv::PageCursor cursore) {
    Richiedi(false, pagina, std::move(cursore));
}

void TBrowserFoto::CaricaPrimaPagina() {
    // A new page size: page 1 again, the list of the filter kept.
    VaiAPagina(1);
}

void TBrowserFoto::Aggiorna(zsv::PageCursor cursore) {
    Richiedi(true, qMax(1, Pagina()), std::move(cursore));
}

void TBrowserFoto::AggiornaPagina(int pagina, zsv::PageCursor cursore) {
    Richiedi(true, pagina, std::move(cursore));
}

void TBrowserFoto::Richiedi(bool rileggiFiltro, int pagina, zsv::PageCursor cursore) {
    if (!FPager)
        return;
    FTimerFiltro->stop();
    ++FRichiesta;
    if (rileggiFiltro)
        FPager->Load(FFiltro, pagina, FFotoPerPagina, std::move(cursore));
    else
        FPager->ShowPage(pagina, FFotoPerPagina, std::move(cursore));
}

void TBrowserFoto::RileggiPagina(zsv::PageCursor cursore) {
    if (!FPager)
        return;
    ++FRichiesta;
    FPager->Reread(qMax(1, Pagina()), FFotoPerPagina, std::move(cursore));
}

void TBrowserFoto::TogliRiga(qint64 id, zsv::PageCursor cursore) {
    if (!FPager)
        return;
    ++FRichiesta;
    FPager->Reread(qMax(1, Pagina()), FFotoPerPagina, std::move(cursore), id);
}

bool TBrowserFoto::PaginaPrecedente() {
    const int pagina = Pagina();
    if (FDMemTable.CurrentRow() != 0 || pagina <= 1)
        return false;
    VaiAPagina(pagina - 1, {zsv::PageCursor::Mode::Last, {}});
    return true;
}

bool TBrowserFoto::PaginaSuccessiva() {
    const int row = FDMemTable.CurrentRow();
    const int pagina = Pagina();
    if (row < 0 || row != FDMemTable.RecordCount() - 1 || pagina < 1 || pagina >= Pagine())
        return false;
    VaiAPagina(pagina + 1);
    return true;
}

bool TBrowserFoto::Caricamento() const {
    return FPager && FPager->Loading();
}

void TBrowserFoto::MostraPagina(const zsv::PhotoPage& p) {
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
    FFiltroMostrato = FPager->Filter();
    FPagine->SetPagine(NumeroPagine(p.count, FFotoPerPagina));
    emit PaginaMostrata(FRichiesta);
    emit RigaCorrenteCambiata(FDMemTable.CurrentRow());
}

void TBrowserFoto::Fallita(const QString& messaggio) {
    // The page on screen stays, and with it the filter it is of: the fields show that one
    // again, so that fields and rows tell the same story.
    if (FFiltro != FFiltroMostrato && !FTimerFiltro->isActive()) {
        FFiltro = FFiltroMostrato;
        emit FiltroCambiato(FFiltro);
    }
    emit CaricamentoFallito(FRichiesta, messaggio);
}

bool TBrowserFoto::HaRiga() const {
    return FDMemTable.IsOpen() && FDMemTable.RecordCount() > 0 && FDMemTable.HasRow();
}

bool TBrowserFoto::RigaVisibile() const {
    return HaRiga() && !Caricamento();
}

QVariant TBrowserFoto::IdCorrente() const {
    return HaRiga() ? FDMemTable.Value(QStringLiteral("ID")) : QVariant();
}

QString TBrowserFoto::GetFileFoto(const QString& cartella, const QString& nome) const {
    return ::GetFileFoto(cartella, nome, FImagePath);
}

QString TBrowserFoto::FotoDellaRiga(int row) const {
    return GetFileFoto(FDMemTable.Value(row, QStringLiteral("PERCORSOFOTO")).toString(),
                       FDMemTable.Value(row, QStringLiteral("NOMEFILE")).toString());
}

QString TBrowserFoto::FotoCorrente() const {
    return HaRiga() ? FotoDellaRiga(FDMemTable.CurrentRow()) : QString();
}

void TBrowserFoto::DimenticaMiniatura(const QString& foto) {
    FMiniature->Dimentica(foto);
    // Its panels, when on screen, are painted again and so ask for the thumbnail anew.
    MiniaturaPronta(foto);
}

void TBrowserFoto::RichiediMiniature() {
    FRighePerFoto.clear();
    const int generazione = FMiniature->NuovaGenerazione();
    const int righe = FGridModel->rowCount();
    if (righe == 0)
        return;
    QStringList foto;
    foto.reserve(righe);
    for (int row = 0; row < righe; ++row) {
        foto << FotoDellaRiga(row);
        if (!foto.last().isEmpty())
            FRighePerFoto[foto.last()].append(row);
    }
    // The rows on screen first, then the rest of the page in its order.  A grid hidden during
    // the load shows its top rows first once painted, and paint asks for what it shows first.
    if (FRigheVisibili)
        for (const int row : FRigheVisibili())
            if (row >= 0 && row < righe)
                FMiniature->Richiedi(foto[row], TPrioritaMiniatura::Visibile);
    for (const QString& f : foto)
        FMiniature->Richiedi(f, TPrioritaMiniatura::Pagina);
    // The next page once this one is on screen: the worker reads it only when idle.
    QTimer::singleShot(0, this, [this, generazione] { RichiediPaginaVicina(generazione); });
}

void TBrowserFoto::RichiediPaginaVicina(int generazione) {
    if (generazione != FMiniature->Generazione() || !FPager || FPager->Page() < 1)
        return;
    if (FPager->Page() >= NumeroPagine(FPager->Count(), FFotoPerPagina))
        return;
    FPager->ReadAhead(FPager->Page() + 1, FFotoPerPagina);
}

void TBrowserFoto::MiniatureVicine(const zsv::PhotoPage& p) {
    // Only the page after the one on screen: a page read ahead for an older one is late.
    if (p.page != FPager->Page() + 1 || p.size != FFotoPerPagina)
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

void TBrowserFoto::MiniaturaPronta(const QString& foto) {
    for (const int row : FRighePerFoto.value(foto))
        FGridModel->AggiornaRiga(row);
}

zsv::ArchiveWorker* TBrowserFoto::Worker() const {
    return FPager ? &FPager->Worker() : nullptr;
}

void TBrowserFoto::Ferma(std::chrono::milliseconds limite) {
    // The listener never waits for the network: a thread stuck there is left to end by itself.
    FSorveglianza.reset();
    if (!Worker() || Worker()->Stopped())
        return;
    Worker()->Stop(limite);
}
