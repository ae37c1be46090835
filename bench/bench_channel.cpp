// The command channel on a long-lived installation: what one polling viewer costs the server as
// COMANDIVIEWER's history grows (0, 100,000 and 1,000,000 executed rows of past sessions), and
// the latency of a phone command, each with and without the poll's index; and an event
// listener's own times (up, first posting heard, each posting after).
// Run: ZSV_TEST_SERVER=127.0.0.1 build/bench/bench_channel
#include "app/AvvioViewer.h"
#include "app/FormMain.h"
#include "commands/SchemaComandi.h"
#include "commands/ThreadComandiMonitor.h"
#include "platform/EventWakeup.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/SqlScript.h"
#include "support/Installation.h"
#include "support/TempDatabase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace testsupport;

namespace {

// Sessions of the history are 1..20,000; the measured viewer's session comes after them.
constexpr int kPrimaSessione = 100000;

qint64 scalare(fb::Database& db, const QString& sql) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(sql);
    st.execute();
    return st.asInteger(0);
}

// A user database whose COMANDIVIEWER holds `righe` executed rows of past sessions, spread over
// the last year, some within the last day.
struct Storico {
    std::unique_ptr<Installation> inst;
    fb::Database db;
    int righe = 0;

    explicit Storico() {
        inst = std::make_unique<Installation>(Access::Server);
        inst->writeServerIni(testServerHost());
        db = inst->userDb().connect();
        fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
        tr.start();
        CreaOggettiComandi(db, tr, IndiceComandi::Escluso);
        tr.commit();
        execStatement(db, QStringLiteral("SET GENERATOR IDSESSIONEVIEWER TO %1").arg(kPrimaSessione));
    }
    void cresci(int fino) {
        // One EXECUTE BLOCK per 100,000 rows: the server makes them without a round trip each.
        for (int da = righe; da < fino; da += 100000) {
            const int a = std::min(fino, da + 100000);
            execStatement(
                db,
                QStringLiteral(
                    "EXECUTE BLOCK AS DECLARE I INTEGER = %1; BEGIN WHILE (I < %2) DO BEGIN "
                    "INSERT INTO COMANDIVIEWER (ID, CERTIFICATOINVIANTE, DATAORA, "
                    "IDSESSIONEDESTINAZIONE, COMANDO, ESECUZIONECOMANDOAVVENUTA, CODICEITEM) "
                    "VALUES (:I, 'storico', DATEADD(-MOD(:I * 7, 525600) MINUTE TO "
                    "CURRENT_TIMESTAMP), MOD(:I, 20000) + 1, 'SETTAITEMSUVIEWER', 1, 'ART' || :I); "
                    "I = I + 1; END END")
                    .arg(da)
                    .arg(a));
        }
        righe = fino;
    }
    void indice(bool con) {
        fb::Transaction tr(db);
        tr.start();
        const bool c = IndiceComandiPresente(db, tr);
        tr.rollback();
        if (con && !c)
            CreaIndiceComandi(db);
        else if (!con && c)
            execStatement(db, QStringLiteral("DROP INDEX ") + kIndiceComandi);
    }
};

// Page fetches and wall time of the poll statement, as the thread runs it, on one connection.
struct CostoPoll {
    double ms = 0;
    double fetches = 0;
    double letture = 0; // records read (sequential + indexed)
    QString piano;
};

CostoPoll misuraPoll(TempDatabase& userDb, int sessione, int volte) {
    fb::Database conn = userDb.connect();
    const QString stats = QStringLiteral(
        "SELECT I.MON$PAGE_FETCHES, R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS FROM "
        "MON$ATTACHMENTS A "
        "JOIN MON$IO_STATS I ON I.MON$STAT_ID=A.MON$STAT_ID JOIN MON$RECORD_STATS R ON "
        "R.MON$STAT_ID=A.MON$STAT_ID WHERE A.MON$ATTACHMENT_ID=CURRENT_CONNECTION");
    const auto leggi = [&](qint64& f, qint64& r) {
        fb::Transaction tr(conn);
        tr.start();
        fb::Statement st(conn, tr);
        st.prepare(stats);
        st.execute();
        f = st.asInteger(0);
        r = st.asInteger(1);
    };
    fb::Transaction tr(conn);
    tr.start();
    fb::Statement poll(conn, tr);
    poll.prepare(TThreadComandiMonitor::TestoPoll(), fb::ParamParsing::Named);
    CostoPoll c;
    c.piano = poll.plan();
    tr.rollback();
    qint64 f0, r0, f1, r1;
    leggi(f0, r0);
    std::vector<double> tempi;
    for (int i = 0; i < volte; ++i) {
        QElapsedTimer t;
        t.start();
        tr.start();
        poll.bind(QStringLiteral("IDSESSIONEDESTINAZIONE"), qint64(sessione));
        poll.execute();
        poll.close();
        tr.rollback();
        tempi.push_back(t.nsecsElapsed() / 1e6);
    }
    // The median: the machine is shared, a mean would carry other work's pauses.
    std::sort(tempi.begin(), tempi.end());
    c.ms = tempi[tempi.size() / 2];
    leggi(f1, r1);
    // The two reads of the statistics themselves cost a few fetches: negligible beside a poll.
    c.fetches = double(f1 - f0) / volte;
    c.letture = double(r1 - r0) / volte;
    return c;
}

// CPU time (ms) of the Firebird server processes so far, from /proc.
double cpuServer() {
    double totale = 0;
    const long tick = sysconf(_SC_CLK_TCK);
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "firebird")
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            totale += (f[11].toDouble() + f[12].toDouble()) * 1000.0 / double(tick);
    }
    return totale;
}

// Server CPU while one polling thread runs idle for `secondi`: share of one core, in percent
// (the whole server's CPU: other work on the machine adds to it).
double cpuPollingIdle(TempDatabase& userDb, int sessione, int secondi) {
    TThreadComandiMonitor thread;
    thread.DatabaseName = userDb.connectionString();
    thread.IdSessioneViewer = sessione;
    thread.start();
    QTest::qWait(500);
    const double c0 = cpuServer();
    QElapsedTimer t;
    t.start();
    QTest::qWait(secondi * 1000);
    const double c1 = cpuServer();
    const double ms = double(t.elapsed());
    thread.requestInterruption();
    thread.wait();
    return 100.0 * (c1 - c0) / ms;
}

// Latency of 200 commands sent at random moments of the poll cycle, with the real window.
void latenza(Storico& s, bool conIndice, benchmark::State& state) {
    TFormMain form({});
    form.CheckInit(); // makes the index when missing
    s.indice(conIndice);
    form.show(); // the polling thread prepares its statement now
    fb::Database phone = s.inst->userDb().connect();
    std::vector<double> ms;
    static int id = 10000000; // above the history's ids, and new in every run
    for (int i = 0; i < 200; ++i) {
        QTest::qWait(QRandomGenerator::global()->bounded(0, 250));
        fb::runScript(
            phone, QStringLiteral("INSERT INTO COMANDIVIEWER (ID, DATAORA, IDSESSIONEDESTINAZIONE, "
                                  "COMANDO) VALUES (%1, CURRENT_TIMESTAMP, %2, 'APRIVIEWER')")
                       .arg(++id)
                       .arg(form.Avvio().IdSessione()));
        QElapsedTimer t;
        t.start();
        const QString sql =
            QStringLiteral("SELECT ESECUZIONECOMANDOAVVENUTA FROM COMANDIVIEWER WHERE ID=%1")
                .arg(id);
        while (scalare(phone, sql) != 1)
            QTest::qWait(1);
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    form.close();
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
}

// Drops every trigger of COMANDIVIEWER: the thread then learns of a command by its poll alone.
void senzaTrigger(fb::Database& db) {
    execStatement(db, QStringLiteral(
                   "EXECUTE BLOCK AS DECLARE N VARCHAR(63); BEGIN FOR SELECT RDB$TRIGGER_NAME FROM "
                   "RDB$TRIGGERS WHERE RDB$RELATION_NAME='COMANDIVIEWER' AND "
                   "COALESCE(RDB$SYSTEM_FLAG,0)=0 INTO :N DO EXECUTE STATEMENT 'DROP TRIGGER ' || "
                   "TRIM(N); END"));
}

int prossimoId() {
    static int id = 20000000; // above the history's ids, and new in every run
    return ++id;
}

// Runs `lavoro` on a thread of its own while this (the window's) thread serves the event loop,
// so that the measurement never delays a hand-off to the window.
void mentreLaFinestraServe(const std::function<void()>& lavoro) {
    std::atomic<bool> fatto{false};
    std::thread t([&] {
        lavoro();
        fatto = true;
    });
    while (!fatto)
        QTest::qWait(2);
    t.join();
}

// Insert-to-mark latency of `quanti` commands sent one at a time at random moments to `sessione`,
// on a connection of the measuring thread.
std::vector<double> latenze(TempDatabase& userDb, int sessione, int quanti) {
    std::vector<double> ms;
    mentreLaFinestraServe([&] {
        fb::Database phone = userDb.connect();
        for (int i = 0; i < quanti; ++i) {
            QThread::msleep(QRandomGenerator::global()->bounded(0, 250));
            const int id = prossimoId();
            fb::runScript(phone, QStringLiteral("INSERT INTO COMANDIVIEWER (ID, DATAORA, "
                                                "IDSESSIONEDESTINAZIONE, COMANDO) VALUES (%1, "
                                                "CURRENT_TIMESTAMP, %2, 'APRIVIEWER')")
                                     .arg(id)
                                     .arg(sessione));
            QElapsedTimer t;
            t.start();
            const QString sql =
                QStringLiteral("SELECT ESECUZIONECOMANDOAVVENUTA FROM COMANDIVIEWER WHERE ID=%1")
                    .arg(id);
            while (scalare(phone, sql) != 1 && t.elapsed() < 30000)
                QThread::msleep(1);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
    });
    std::sort(ms.begin(), ms.end());
    return ms;
}

Storico* storico = nullptr;

// The shared history, grown to `righe` rows; false (the benchmark skipped) without a test server.
bool storicoPronto(benchmark::State& state, int righe) {
    if (testServerHost().isEmpty()) {
        state.SkipWithError("ZSV_TEST_SERVER not set");
        return false;
    }
    if (!storico)
        storico = new Storico();
    storico->cresci(righe);
    return true;
}

// Arguments: history rows, index (1) or not (0).
void BM_PollCost(benchmark::State& state) {
    if (!storicoPronto(state, int(state.range(0))))
        return;
    storico->indice(state.range(1) != 0);
    const int sessione = kPrimaSessione + 1;
    CostoPoll c;
    for (auto _ : state)
        c = misuraPoll(storico->inst->userDb(), sessione, state.range(0) >= 1000000 ? 20 : 100);
    state.counters["poll_ms"] = c.ms;
    state.counters["fetches"] = c.fetches;
    state.counters["records_read"] = c.letture;
    // One viewer polls every 250 ms after the previous poll: its share of one server core.
    state.counters["core_pct_est"] = 100.0 * c.ms / (250.0 + c.ms);
    state.counters["core_pct_seen"] = cpuPollingIdle(storico->inst->userDb(), sessione, 5);
    state.SetLabel(c.piano.simplified().toStdString());
}
BENCHMARK(BM_PollCost)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Args({1000000, 1})
    ->Args({1000000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Arguments: index (1) or not (0); on a 1,000,000-row history (the one of BM_PollCost when it ran).
void BM_CommandLatencyLongHistory(benchmark::State& state) {
    if (!storicoPronto(state, 1000000))
        return;
    for (auto _ : state)
        latenza(*storico, state.range(0) != 0, state);
}
BENCHMARK(BM_CommandLatencyLongHistory)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

void BM_CommandLatencyNoHistory(benchmark::State& state) {
    if (testServerHost().isEmpty()) {
        state.SkipWithError("ZSV_TEST_SERVER not set");
        return;
    }
    Storico vuoto;
    for (auto _ : state)
        latenza(vuoto, true, state);
}
BENCHMARK(BM_CommandLatencyNoHistory)->Iterations(1)->Unit(benchmark::kSecond);

// An event listener through the server, as the watch of the photo table and the commands'
// wake-up use it: the time until it listens, until the first posting after that reaches it, and
// the median and 95th percentile of 50 postings after it (each committed on its own, 100 ms
// apart).  Shows what the server's address family and version cost the events.
void BM_EventListener(benchmark::State& state) {
    if (testServerHost().isEmpty()) {
        state.SkipWithError("ZSV_TEST_SERVER not set");
        return;
    }
    using Clock = std::chrono::steady_clock;
    TempDatabase db(Schema::Empty, Access::Server);
    db.exec(QStringLiteral("CREATE TABLE T (ID INTEGER)"));
    {
        fb::Database c = db.connect();
        execStatement(c, QStringLiteral("CREATE TRIGGER T_AI FOR T ACTIVE AFTER INSERT AS "
                                        "BEGIN POST_EVENT 'E1'; END"));
    }
    fb::Database writer = db.connect();
    for (auto _ : state) {
        std::atomic<int> woken{0};
        std::atomic<bool> on{false};
        zsv::EventWakeup::Options o;
        o.databaseName = db.connectionString();
        o.event = "E1";
        o.wake = [&] { ++woken; };
        o.listening = [&](bool l) { on = l; };
        const auto start = Clock::now();
        zsv::EventWakeup w(std::move(o));
        while (!on && Clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!on) {
            state.SkipWithError("the listener never came up");
            return;
        }
        const double upMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::vector<double> ms;
        for (int i = 0; i <= 50; ++i) {
            const int before = woken;
            execStatement(writer, QStringLiteral("INSERT INTO T (ID) VALUES (%1)").arg(i));
            const auto sent = Clock::now();
            while (woken == before && Clock::now() - sent < std::chrono::seconds(10))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        state.counters["up_ms"] = upMs;
        state.counters["first_ms"] = ms.front();
        std::vector<double> rest(ms.begin() + 1, ms.end());
        std::sort(rest.begin(), rest.end());
        state.counters["median_ms"] = rest[rest.size() / 2];
        state.counters["p95_ms"] = rest[rest.size() * 95 / 100];
    }
}
BENCHMARK(BM_EventListener)->Iterations(1)->Unit(benchmark::kSecond);

// Arguments: the trigger that wakes the thread (1) or the poll alone (0).  One viewer on the
// 1,000,000-row history: insert-to-mark latency and the time to carry out 200 commands inserted
// at once.
void BM_OneViewer(benchmark::State& state) {
    if (!storicoPronto(state, 1000000))
        return;
    storico->indice(true);
    for (auto _ : state) {
        TFormMain form({});
        form.CheckInit();
        if (state.range(0) == 0)
            senzaTrigger(storico->db);
        form.show();
        QTest::qWait(1000);
        const std::vector<double> ms = latenze(storico->inst->userDb(), form.Avvio().IdSessione(), 40);
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
        form.close();
    }
}
BENCHMARK(BM_OneViewer)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

// Arguments: the trigger that wakes the thread (1) or the poll alone (0).  50 viewers on one
// server with a 1,000,000-row history: 49 bare command threads and one real window.  Server CPU
// while all are idle, the latency of commands to the window, and the time to carry out 200
// commands inserted at once.
void BM_FiftyViewers(benchmark::State& state) {
    if (!storicoPronto(state, 1000000))
        return;
    storico->indice(true);
    for (auto _ : state) {
        TFormMain form({});
        form.CheckInit(); // the schema upkeep makes what is missing
        if (state.range(0) == 0)
            senzaTrigger(storico->db);
        std::vector<std::unique_ptr<TThreadComandiMonitor>> altri;
        for (int i = 0; i < 49; ++i) {
            auto t = std::make_unique<TThreadComandiMonitor>();
            t->DatabaseName = storico->inst->userDb().connectionString();
            t->IdSessioneViewer = kPrimaSessione + 1000 + i;
            t->start();
            altri.push_back(std::move(t));
        }
        form.show();
        QTest::qWait(2000); // every thread attached and polling
        const double c0 = cpuServer();
        QElapsedTimer t;
        t.start();
        QTest::qWait(10000);
        state.counters["server_core_pct_idle"] = 100.0 * (cpuServer() - c0) / double(t.elapsed());

        const std::vector<double> ms = latenze(storico->inst->userDb(), form.Avvio().IdSessione(), 40);
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p95_ms"] = ms[ms.size() * 95 / 100];

        // 200 commands in one transaction.
        const int primo = prossimoId();
        for (int i = 1; i < 200; ++i)
            prossimoId();
        double secondi = 0;
        qint64 fatti = 0;
        const int sessione = form.Avvio().IdSessione();
        mentreLaFinestraServe([&] {
            fb::Database phone = storico->inst->userDb().connect();
            execStatement(phone,
                   QStringLiteral(
                       "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 200) DO BEGIN "
                       "INSERT INTO COMANDIVIEWER (ID, DATAORA, IDSESSIONEDESTINAZIONE, COMANDO) "
                       "VALUES (%1 + :I, DATEADD(:I MILLISECOND TO CURRENT_TIMESTAMP), %2, "
                       "'APRIVIEWER'); I = I + 1; END END")
                       .arg(primo)
                       .arg(sessione));
            QElapsedTimer d;
            d.start();
            const QString conta =
                QStringLiteral("SELECT COUNT(*) FROM COMANDIVIEWER WHERE ID BETWEEN %1 AND %2 AND "
                               "ESECUZIONECOMANDOAVVENUTA=1")
                    .arg(primo)
                    .arg(primo + 199);
            while ((fatti = scalare(phone, conta)) < 200 && d.elapsed() < 120000)
                QThread::msleep(5);
            secondi = d.elapsed() / 1000.0;
        });
        state.counters["drain200_s"] = secondi;
        state.counters["drained"] = double(fatti);
        for (auto& a : altri)
            a->requestInterruption();
        altri.clear();
        form.close();
    }
}
BENCHMARK(BM_FiftyViewers)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete storico;
    return 0;
}
