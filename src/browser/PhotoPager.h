#pragma once
// Pages of the photo statement, read on the archive worker.  A filter is read as the IDs of its
// rows in the statement's order (which is also its count); any page is cut from that list and
// its rows read by ID.  The list stands, and a page read ahead is kept, only while the photo
// table is watched (a listener of its changes says so), no change was noticed since the list
// was read and the list is younger than kMaxListAge: a page change then needs no list at all.
// Without a watch every page change reads the list again, as the count did, so a page always
// shows the archive as it is now.  Window thread only (but the watch's hooks); the rows arrive
// by signal.
#include "platform/ArchiveWorker.h"
#include "qks/Filtro.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace zsv {

// Which row of a page becomes current once it is shown.
struct PageCursor {
    enum class Mode { First, Last, Id };
    Mode mode = Mode::First;
    QVariant id; // Mode::Id: the row with this ID, the first row when it has gone
};

// One page as the window shows it: plain values only.
struct PhotoPage {
    int count = 0; // rows of the filter
    int page = 0;  // the page the rows are from (0: none); a page past the end gives the last
    int size = 0;
    QStringList columns;
    QList<QList<QVariant>> rows;
    PageCursor cursor;
};

class PhotoPager : public QObject {
    Q_OBJECT
public:

    explicit PhotoPager(ArchiveWorker& worker, QObject* parent = nullptr);
    ~PhotoPager() override;

    // The photo table's columns, as read at start-up: the worker need not read them again.
    void SetColumns(const QStringList& columns) { FColonne = columns; }

    // Reads the filter anew (its IDs and count), then the page.
    void Load(const TFiltro& filter, int page, int size, PageCursor cursor = {});
    // A page of the standing filter (as Load when no filter was read yet).
    void ShowPage(int page, int size, PageCursor cursor = {});
    // The page's rows read again from the archive (none kept from reading ahead), the list of
    // the filter kept; `removed` leaves that list first (a row this viewer deleted).
    void Reread(int page, int size, PageCursor cursor, std::optional<qint64> removed = {});
    // Reads the page's rows ahead and keeps them; PageAhead gives them to the window too.  It
    // starts kRitardoAvantiMs later, when no other page was asked for meanwhile: a user who
    // moves on at once does not wait for the read ahead to be cancelled.
    void ReadAhead(int page, int size);
    static constexpr int kRitardoAvantiMs = 300;

    // A watched list is read again all the same once it is this old: a change whose event never
    // came (an inserting program whose statement was prepared before the trigger existed posts
    // nothing on Firebird 3; an event connection that a firewall dropped without a word) shows
    // within this time.
    static constexpr std::chrono::seconds kMaxListAge{60};
    // Another bound for the lists read from now on (tests).
    void SetMaxListAge(std::chrono::milliseconds age) { FEtaMassima = age; }

    // What a listener of the photo table's changes calls, from any thread: `watching` when it
    // starts or stops listening, `changed` at each change.
    struct WatchHooks {
        std::function<void(bool watching)> watching;
        std::function<void()> changed;
    };
    WatchHooks Watch() const;
    bool Watched() const;
    // Changes noticed so far (for tests).
    quint64 ChangesNoticed() const;

    // The worker the pages are read on (the window sends its other archive work there too).
    ArchiveWorker& Worker() const { return FWorker; }

    // A page is on its way.
    bool Loading() const { return FLoading; }
    // Of the standing filter, as last shown.
    int Count() const { return FCount; }
    int Page() const { return FPage; }
    const TFiltro& Filter() const { return FFilter; }
    // Statements run by the pager on the worker (for tests and benchmarks): filters read, and
    // pages read from the archive (a page kept from reading ahead counts none).
    int FiltersRead() const;
    int PagesRead() const;

    // Internal: the standing list and the pages kept, on the worker's side.
    struct Cache;

signals:
    void PageReady(const zsv::PhotoPage& page);
    void PageAhead(const zsv::PhotoPage& page);
    void LoadFailed(const QString& message);
    void LoadingChanged(bool loading);

private:
    struct Request {
        bool reload = false;   // the filter's list read anew
        bool fresh = false;    // no page kept from reading ahead
        std::optional<qint64> removed;
        std::chrono::milliseconds maxAge{kMaxListAge};
    };
    void Submit(Request request, int page, int size, PageCursor cursor);
    void LeggiAvanti(int page, int size);
    void SetLoading(bool loading);

    ArchiveWorker& FWorker;
    QTimer* FTimerAvanti = nullptr;
    std::shared_ptr<Cache> FCache; // touched only on the worker's thread, by the jobs
    TFiltro FFilter;
    QStringList FColonne;
    std::chrono::milliseconds FEtaMassima{kMaxListAge};
    bool FHaFiltro = false;
    bool FLoading = false;
    int FCount = 0;
    int FPage = 0;
};

} // namespace zsv

Q_DECLARE_METATYPE(zsv::PhotoPage)
