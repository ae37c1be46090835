#include "browser/PhotoPager.h"

#include "browser/PhotoQuery.h"
#include "platform/FbError.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>

namespace zsv {

struct PhotoPager::Cache {
    QStringList columns; // of the photo table, read once
    bool columnsFailed = false; // a read failed with them: from the table from then on
    QString key;         // the base statement the IDs are of
    bool valid = false;
    QList<qint64> ids;
    // Pages read ahead, by page and size; only of the standing list.
    QHash<QPair<int, int>, PhotoPage> kept;
    // The watch of the photo table: set by its listener's thread, read by the worker's.
    std::atomic<bool> watched{false};
    std::atomic<quint64> changes{0};
    quint64 changesAtRead = 0; // as counted when the list was read
    // When its read started.
    std::chrono::steady_clock::time_point readAt;
    // Whether the list still shows the table: watched, nothing changed since it was read, and
    // not older than `maxAge`.
    bool fresh(std::chrono::milliseconds maxAge) const {
        return watched && changes == changesAtRead &&
               std::chrono::steady_clock::now() - readAt < maxAge;
    }
    std::atomic<int> filtersRead{0};
    std::atomic<int> pagesRead{0};
};

namespace {

constexpr int kPagineTenute = 4;

void leggiIds(fb::Database& db, fb::Transaction& tr, PhotoPager::Cache& cache,
              const QStringList& base) {
    if (cache.columns.isEmpty()) {
        fb::Statement tabella(db, tr);
        tabella.prepare(QStringLiteral("SELECT FIRST 1 * FROM ZOLITEMPHOTO"));
        for (const fb::ColumnInfo& c : tabella.columns())
            cache.columns << c.name;
    }
    QList<qint64>& ids = cache.ids;
    ids.clear();
    fb::Statement st(db, tr);
    st.prepare(ComponiQueryIds(base, cache.columns));
    for (st.execute(); !st.eof(); st.next())
        LeggiBloccoIds(st.value(0).toByteArray(), ids);
}

// The standing list read anew, in a snapshot of its own, when the filter is another one or
// when asked.
void preparaLista(fb::Database& db, PhotoPager::Cache& cache, const TFiltro& filtro, bool reload,
                  std::chrono::milliseconds maxAge) {
    const QStringList base = ComponiQueryFoto(filtro);
    const QString key = base.join(u'\n');
    if (!reload && cache.valid && cache.key == key && cache.fresh(maxAge))
        return;
    cache.valid = false;
    cache.kept.clear();
    // Counted before the read: a change while it runs makes the next page read the list again.
    const quint64 changes = cache.changes;
    const auto readAt = std::chrono::steady_clock::now();
    try {
        fb::Transaction tr(db);
        tr.start();
        leggiIds(db, tr, cache, base);
    } catch (...) {
        // The table may have changed under the list of its columns: read it again next time.
        cache.columns.clear();
        cache.columnsFailed = true;
        throw;
    }
    cache.key = key;
    cache.valid = true;
    cache.changesAtRead = changes;
    cache.readAt = readAt;
    ++cache.filtersRead;
}

// The rows of the list's page: the page number kept in range, rows read by ID in chunks and
// put back in the list's order.  A row gone since the list was read is left out.
PhotoPage leggiPagina(fb::Database& db, fb::Transaction& tr, PhotoPager::Cache& cache,
                      const TFiltro& filtro, int page, int size) {
    PhotoPage p;
    p.count = int(cache.ids.size());
    p.size = size;
    const int pagine = NumeroPagine(p.count, size);
    if (pagine == 0)
        return p;
    p.page = qBound(1, page, pagine);
    if (const auto it = cache.kept.constFind({p.page, size}); it != cache.kept.constEnd()) {
        PhotoPage tenuta = *it;
        tenuta.count = p.count;
        return tenuta;
    }
    const QList<qint64> fetta = cache.ids.mid(CalcolaSkip(p.page, size), size);
    QHash<qint64, int> posizione;
    for (int i = 0; i < fetta.size(); ++i)
        posizione.insert(fetta[i], i);
    QList<QList<QVariant>> perPosizione(fetta.size());
    int colonnaId = -1;
    for (qsizetype da = 0; da < fetta.size(); da += kMaxIdPerQuery) {
        fb::Statement st(db, tr);
        st.prepare(ComponiQueryPerId(filtro, fetta.mid(da, kMaxIdPerQuery)));
        if (p.columns.isEmpty()) {
            for (const fb::ColumnInfo& c : st.columns())
                p.columns << c.name;
            colonnaId = st.columnIndex(QStringLiteral("ID"));
        }
        for (st.execute(); !st.eof(); st.next())
            if (const auto i = posizione.constFind(st.asInteger(colonnaId));
                i != posizione.constEnd())
                perPosizione[*i] = st.row();
    }
    for (QList<QVariant>& riga : perPosizione)
        if (!riga.isEmpty())
            p.rows.append(std::move(riga));
    ++cache.pagesRead;
    return p;
}

// A page read in the attachment's kept read transaction.  A connection that died while idle (a
// server restarted meanwhile) is made again once, as a transaction of its own would have been
// at its start; never for a read that was asked to stop.
PhotoPage leggiPaginaRiprovando(fb::Database& db, PhotoPager::Cache& cache, const TFiltro& filtro,
                          int page, int size) {
    try {
        return leggiPagina(db, db.readTransaction(), cache, filtro, page, size);
    } catch (const fb::Error& e) {
        if (!e.connectionLost() || fb::Database::threadInterrupted())
            throw;
    }
    return leggiPagina(db, db.readTransaction(), cache, filtro, page, size);
}

} // namespace

PhotoPager::PhotoPager(ArchiveWorker& worker, QObject* parent)
    : QObject(parent), FWorker(worker), FTimerAvanti(new QTimer(this)),
      FCache(std::make_shared<Cache>()) {
    qRegisterMetaType<zsv::PhotoPage>();
    FTimerAvanti->setSingleShot(true);
    FTimerAvanti->setInterval(kRitardoAvantiMs);
}

PhotoPager::~PhotoPager() = default;

void PhotoPager::Load(const TFiltro& filter, int page, int size, PageCursor cursor) {
    FFilter = filter;
    FHaFiltro = true;
    Submit({true, false, {}, FEtaMassima}, page, size, std::move(cursor));
}

void PhotoPager::ShowPage(int page, int size, PageCursor cursor) {
    Submit({!FHaFiltro, false, {}, FEtaMassima}, page, size, std::move(cursor));
    FHaFiltro = true;
}

void PhotoPager::Reread(int page, int size, PageCursor cursor, std::optional<qint64> removed) {
    Submit({!FHaFiltro, true, removed, FEtaMassima}, page, size, std::move(cursor));
    FHaFiltro = true;
}

void PhotoPager::Submit(Request request, int page, int size, PageCursor cursor) {
    FTimerAvanti->stop();
    QPointer<PhotoPager> self(this);
    auto cache = FCache;
    const TFiltro filtro = FFilter;
    SetLoading(true);
    FWorker.Submit(
        ArchiveLane::Pages, ArchiveWorker::Kind::Replace,
        [self, cache, filtro, request, page, size, cursor,
         colonne = FColonne](fb::Database& db) -> ArchiveWorker::Answer {
            // Known from start-up; read from the table only without them, or after a failure
            // (the table may have changed under them).
            if (cache->columns.isEmpty() && !cache->columnsFailed)
                cache->columns = colonne;
            preparaLista(db, *cache, filtro, request.reload, request.maxAge);
            if (request.fresh)
                cache->kept.clear();
            if (request.removed)
                cache->ids.removeOne(*request.removed);
            // Rows by ID in the attachment's kept read transaction: no start and end of a
            // transaction of their own to wait for.
            PhotoPage p = leggiPaginaRiprovando(db, *cache, filtro, page, size);
            p.cursor = cursor;
            return [self, p] {
                if (!self)
                    return;
                self->FCount = p.count;
                self->FPage = p.page;
                self->SetLoading(false);
                emit self->PageReady(p);
            };
        },
        [self](const QString& message) {
            if (!self)
                return;
            self->SetLoading(false);
            emit self->LoadFailed(message);
        });
}

void PhotoPager::ReadAhead(int page, int size) {
    FTimerAvanti->disconnect();
    connect(FTimerAvanti, &QTimer::timeout, this, [this, page, size] { LeggiAvanti(page, size); });
    FTimerAvanti->start();
}

void PhotoPager::LeggiAvanti(int page, int size) {
    QPointer<PhotoPager> self(this);
    auto cache = FCache;
    const TFiltro filtro = FFilter;
    const QString key = ComponiQueryFoto(filtro).join(u'\n');
    FWorker.Submit(
        ArchiveLane::ReadAhead, ArchiveWorker::Kind::Background,
        [self, cache, filtro, key, page, size](fb::Database& db) -> ArchiveWorker::Answer {
            // Only ahead of the filter's list; a page past the end is nothing to read.  Also
            // when the list may no longer stand (the table changed, or its watch is not up
            // yet): the page's thumbnails are made ahead all the same, and the page itself goes
            // with the list when the next page change reads it again.
            if (!cache->valid || cache->key != key ||
                page > NumeroPagine(int(cache->ids.size()), size))
                return {};
            if (!cache->kept.contains({page, size})) {
                if (cache->kept.size() >= kPagineTenute)
                    cache->kept.clear();
                cache->kept.insert({page, size}, leggiPaginaRiprovando(db, *cache, filtro, page, size));
            }
            const PhotoPage p = cache->kept.value({page, size});
            return [self, p] {
                if (self)
                    emit self->PageAhead(p);
            };
        },
        [](const QString&) {
            // Only a head start: the page reads its rows itself when it is shown.
        });
}

void PhotoPager::SetLoading(bool loading) {
    if (FLoading == loading)
        return;
    FLoading = loading;
    emit LoadingChanged(loading);
}

PhotoPager::WatchHooks PhotoPager::Watch() const {
    // The hooks hold the cache, not the pager: a listener that outlives the pager harms nothing.
    std::shared_ptr<Cache> cache = FCache;
    return {[cache](bool watching) {
                // A change made before the listener was up was not heard: the next page reads
                // the list again.
                if (watching)
                    ++cache->changes;
                cache->watched = watching;
            },
            [cache] { ++cache->changes; }};
}

bool PhotoPager::Watched() const {
    return FCache->watched;
}

quint64 PhotoPager::ChangesNoticed() const {
    return FCache->changes;
}

int PhotoPager::FiltersRead() const {
    return FCache->filtersRead;
}

int PhotoPager::PagesRead() const {
    return FCache->pagesRead;
}

} // namespace zsv
