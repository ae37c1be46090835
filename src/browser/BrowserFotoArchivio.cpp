// The photo browser's own statements: the page buffer's columns, the classification list, the
// filters' length limits and the stored choices of the user.
#include "browser/BrowserFoto.h"

#include "browser/SchemaFoto.h"
#include "browser/ThumbnailLoader.h"
#include "platform/EventWakeup.h"
#include "platform/ArchiveWorker.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "qks/QKSTabX.h"

#include <QPointer>

namespace {

const QString kNumFoto = QStringLiteral("ZOLSCANVIEWER_NUMFOTO");
const QString kNumFotoPers = QStringLiteral("ZOLSCANVIEWER_NUMFOTOPERS");
const QString kRidimensionamento = QStringLiteral("ZolScanViewer_Foto_Ridimensionamento");
} // namespace

void TBrowserFoto::Collega(const fb::Database& archivio, const QString& imagePath) {
    FImagePath = imagePath;
    FNomeArchivio = archivio.databaseName();
    FCharset = archivio.codec().charset();
    if (FPager)
        return;
    FPager = new zsv::PhotoPager(*new zsv::ArchiveWorker(archivio.sameSettings(), this), this);
    connect(FPager, &zsv::PhotoPager::PageReady, this,
            [this](const zsv::PhotoPage& p) { MostraPagina(p); });
    connect(FPager, &zsv::PhotoPager::PageAhead, this,
            [this](const zsv::PhotoPage& p) { MiniatureVicine(p); });
    connect(FPager, &zsv::PhotoPager::LoadingChanged, this, &TBrowserFoto::CaricamentoCambiato);
    connect(FPager, &zsv::PhotoPager::LoadFailed, this,
            [this](const QString& messaggio) { Fallita(messaggio); });
    connect(Worker(), &zsv::ArchiveWorker::ServerSilentChanged, this,
            &TBrowserFoto::SilenzioServer);
    connect(Worker(), &zsv::ArchiveWorker::Failed, this, &TBrowserFoto::Errore);
}

void TBrowserFoto::SorvegliaArchivio() {
    if (!Worker() || FSorveglianza)
        return;
    QPointer<TBrowserFoto> self(this);
    Worker()->Submit(
        zsv::ArchiveLane::Watch, zsv::ArchiveWorker::Kind::Keep,
        [self](fb::Database& db) -> zsv::ArchiveWorker::Answer {
            const bool verificato = CreaTriggerFoto(db);
            return [self, verificato] {
                if (!self || self->FSorveglianza || !self->Worker() || self->Worker()->Stopped())
                    return;
                // Listened to only when the trigger tells of every change: an event that may
                // never come (no trigger, an inactive one, one on another table) would keep a
                // list that the table no longer matches.  Without it every page change reads
                // the filter's list again, as designed.
                if (verificato) {
                    const zsv::PhotoPager::WatchHooks hooks = self->FPager->Watch();
                    zsv::EventWakeup::Options o;
                    o.databaseName = self->FNomeArchivio;
                    o.charset = self->FCharset;
                    o.event = kEventoFoto;
                    o.wake = hooks.changed;
                    o.listening = hooks.watching;
                    self->FSorveglianza = std::make_unique<zsv::EventWakeup>(std::move(o));
                }
                emit self->SorveglianzaVerificata(verificato);
            };
        },
        [self](const QString&) {
            // Without the watch every page change reads its list again, as designed.
            if (self)
                emit self->SorveglianzaVerificata(false);
        });
}

void TBrowserFoto::PreparaTabellaFoto(fb::Database& archivio) {
    fb::Transaction tr(archivio);
    tr.start();
    fb::Statement st(archivio, tr);
    st.prepare(QStringLiteral("SELECT FIRST 1 * FROM ZOLITEMPHOTO"));
    FDMemTable.SetColumns(st.columns());
    QStringList nomi;
    for (const fb::ColumnInfo& c : FDMemTable.Columns())
        nomi << c.name;
    if (FPager)
        FPager->SetColumns(nomi);
}

void TBrowserFoto::CaricaClassificazioni() {
    QPointer<TBrowserFoto> self(this);
    // The list fills when it arrives: the window does not wait for it.
    Worker()->Submit(
        zsv::ArchiveLane::Classifications, zsv::ArchiveWorker::Kind::Replace,
        [self](fb::Database& db) -> zsv::ArchiveWorker::Answer {
            fb::Transaction tr(db);
            tr.start();
            fb::Statement st(db, tr);
            st.prepare(QStringList{"SELECT DISTINCT", "  COALESCE(CLASSIFICAZIONE,'')", "FROM",
                                   "  ZOLITEMPHOTO", "WHERE", "  STATUS='ATTIVO'", "ORDER BY",
                                   "  1"});
            QStringList voci;
            for (st.execute(); !st.eof(); st.next())
                voci << st.asText(0);
            return [self, voci] {
                if (self)
                    emit self->Classificazioni(voci);
            };
        });
}

void TBrowserFoto::LeggiLimitiFiltri() {
    QPointer<TBrowserFoto> self(this);
    // The columns' lengths as this archive declares them: a longer text could match nothing and
    // a code beyond the index's key size is refused by the database.
    Worker()->Submit(
        zsv::ArchiveLane::FilterLimits, zsv::ArchiveWorker::Kind::Replace,
        [self](fb::Database& db) -> zsv::ArchiveWorker::Answer {
            fb::Transaction tr(db);
            tr.start();
            fb::Statement st(db, tr);
            st.prepare(QStringList{
                "SELECT", "  TRIM(RF.RDB$FIELD_NAME) AS NOME,",
                "  COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH) AS LUNGHEZZA", "FROM",
                "  RDB$RELATION_FIELDS RF",
                "  JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME=RF.RDB$FIELD_SOURCE", "WHERE",
                "  RF.RDB$RELATION_NAME='ZOLITEMPHOTO'",
                "  AND RF.RDB$FIELD_NAME IN ('CODICEITEM','TITOLO')",
                "  AND F.RDB$FIELD_TYPE IN (14,37)"});
            int codice = 0;
            int titolo = 0;
            for (st.execute(); !st.eof(); st.next()) {
                const QString nome = st.asText(QStringLiteral("NOME"));
                const int lunghezza = int(st.asInteger(QStringLiteral("LUNGHEZZA")));
                if (nome == QStringLiteral("CODICEITEM"))
                    codice = lunghezza;
                else if (nome == QStringLiteral("TITOLO"))
                    titolo = lunghezza;
            }
            return [self, codice, titolo] {
                if (self)
                    emit self->LimitiFiltri(codice, titolo);
            };
        });
}

void TBrowserFoto::LeggiImpostazioni(TQKSTabX& store, int utente) {
    FUtente = utente;
    FImpostazioni.FotoPersonalizzate = store.GetParametroTesto(kNumFotoPers, utente);
    if (FImpostazioni.FotoPersonalizzate.isEmpty())
        FImpostazioni.FotoPersonalizzate = QStringLiteral("1");
    FImpostazioni.SceltaFotoPerPagina = store.GetParametroTesto(kNumFoto, utente);
    bool ok = false;
    const int stato = store.GetParametroTesto(kRidimensionamento, utente).toInt(&ok);
    FImpostazioni.Ridimensionamento = ok ? stato : 0;
    CalcolaFotoPerPagina();
}

void TBrowserFoto::SalvaImpostazioni(const QString& archivio, zsv::Charset charset,
                                     std::chrono::milliseconds limite) const {
    // Both values or neither.
    TQKSTabX::SalvaParametriTestoEntro(archivio, charset,
                                       {{kNumFoto, FImpostazioni.SceltaFotoPerPagina},
                                        {kNumFotoPers, FImpostazioni.FotoPersonalizzate}},
                                       FUtente, limite);
}

void TBrowserFoto::SalvaRidimensionamento(qint16 stato) {
    FImpostazioni.Ridimensionamento = stato;
    if (!Worker())
        return;
    const int utente = FUtente;
    // Kept: each choice is written, in the order made; a silent server holds only the worker.
    Worker()->Submit(
        zsv::ArchiveLane::Settings, zsv::ArchiveWorker::Kind::Keep,
        [stato, utente](fb::Database& db) -> zsv::ArchiveWorker::Answer {
            TQKSTabX store;
            store.SetDatabase(&db);
            store.SetParametroTesto(kRidimensionamento, QString::number(stato), utente);
            return {};
        },
        [](const QString&) {
            // Only a remembered window size: the next opening uses the one known now.
        });
}
