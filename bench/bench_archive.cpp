// What the user waits for on a large archive: the classification list, a title or
// classification filter, a page change in a standing filter, and the reload after a rotation or
// a delete.  Each case three ways:
//   designed - the designed statements (count, page, next page read ahead) run on the window's
//              thread, as the window used to: the window is frozen for all of it;
//   worker   - the window asks the pager and the archive worker, and fills a page buffer when
//              the rows arrive: counters "stall_ms" (longest gap of a 10 ms timer on the window
//              thread) and "result_ms" (until the rows are in the buffer);
//   floor    - the worker's own statements run directly through the client, nothing else.
// Each on loopback (link 0) and through a forwarder that holds every chunk 10 ms each way
// (link 10).
// Needs the loopback server (ZSV_TEST_SERVER=127.0.0.1).  ZSV_BENCH_ROWS sets the archive's size
// (default 1,000,000); the generated archive is kept in the temporary folder and used again.
// Run: ZSV_TEST_SERVER=127.0.0.1 build/bench/bench_archive --benchmark_repetitions=3
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "browser/PhotoPager.h"
#include <QComboBox>
#include "platform/ArchiveWorker.h"
#include "browser/PhotoPager.h"
#include "browser/PhotoQuery.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/PageBuffer.h"
#include "qks/QKSDBUtility.h"
#include "support/Installation.h"
#include "support/TcpForwarder.h"
#include "support/TempDatabase.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace testsupport;

namespace {

int righe() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ZSV_BENCH_ROWS", &ok);
    return ok && n > 0 ? n : 1000000;
}

// Titles of two common words (one in 24% of the rows), a rare one in about 49 rows per
// million, 50,000 item codes, 20 classifications and NULL, 10 years of dates, 3% cancelled.
QString generazione(int n) {
    return QStringLiteral(
               "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
               "INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, DATAORA, TITOLO, CLASSIFICAZIONE, "
               "PERCORSOFOTO, NOMEFILE, STATUS) VALUES (:I, 'ART-' || MOD(:I * 7919, 50000), "
               "DATEADD(MOD(:I * 7, 5259600) MINUTE TO TIMESTAMP '2015-01-01 00:00:00'), "
               "IIF(MOD(:I, 25) < 6, 'acciaio ', 'legno ') || 'pezzo ' || MOD(:I, 997) || "
               "IIF(MOD(:I, 20408) = 7, ' rarissimo', ''), "
               "IIF(MOD(:I, 21) = 0, NULL, 'Classe ' || MOD(:I, 21)), 'foto' || MOD(:I, 100), "
               "'IMG_' || :I || '.jpg', IIF(MOD(:I, 33) = 0, 'ANNULLATO', 'ATTIVO')); "
               "I = I + 1; END END")
        .arg(n);
}

// The archive on the loopback server, made once and kept between runs.
struct Archivio {
    QString file;
    QString host = testServerHost();
    std::unique_ptr<TcpForwarder> link;
    Archivio() {
        if (host.isEmpty())
            throw std::runtime_error("ZSV_TEST_SERVER not set");
        const int n = righe();
        file = QDir::temp().filePath(QStringLiteral("zsv-bench-archive-%1.fdb").arg(n));
        if (!QFileInfo::exists(file))
            crea(n);
        link = std::make_unique<TcpForwarder>(host, 3050);
        link->setDelay(10);
    }
    fb::Database impostazioni(bool viaLink) const {
        fb::Database db;
        db.useConfiguredCredentials();
        db.setDatabaseName((viaLink ? link->hostForFirebird() : host) + u':' + file);
        return db;
    }
    void crea(int n) {
        QElapsedTimer t;
        t.start();
        const QString parziale = file + QStringLiteral(".parziale");
        QFile::remove(parziale);
        {
            // The schema from sql/ in a database of our own, filled on the server in one block.
            TempDatabase modello(Schema::Archive, Access::Server);
            fb::Database db = modello.connect();
            fb::Transaction tr(db);
            tr.start();
            fb::Statement st(db, tr);
            st.prepare(generazione(n));
            st.execute();
            tr.commit();
            db.detach();
            QFile::copy(modello.filePath(), parziale);
        }
        QFile::rename(parziale, file);
        std::fprintf(stderr, "archive of %d rows generated in %.1f s\n", n, t.elapsed() / 1000.0);
    }
};

std::unique_ptr<Archivio> gArchivio;
Archivio& archivio() {
    if (!gArchivio)
        gArchivio = std::make_unique<Archivio>();
    return *gArchivio;
}

TFiltro titolo(const QString& parola) {
    TFiltro f;
    f.Titolo = parola;
    return f;
}
TFiltro classe(const QString& c) {
    TFiltro f;
    f.Classificazione = c;
    return f;
}

constexpr int kPerPagina = 24;

// The longest gap between the ticks of a 10 ms timer on this thread while `avvia` runs and the
// event loop turns until `fatto`, and the time until `fatto`.
struct Misura {
    double stallMs = 0;
    double resultMs = 0;
};
Misura misura(const std::function<void()>& avvia, const std::function<bool()>& fatto) {
    QElapsedTimer orologio;
    qint64 ultimo = 0;
    qint64 massimo = 0;
    QTimer ping;
    ping.setInterval(10);
    ping.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ping, &QTimer::timeout, [&] {
        const qint64 ora = orologio.nsecsElapsed();
        massimo = qMax(massimo, ora - ultimo);
        ultimo = ora;
    });
    orologio.start();
    ping.start();
    avvia();
    QEventLoop loop;
    while (!fatto()) {
        loop.processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (orologio.elapsed() > 600000)
            throw std::runtime_error("no result within 10 minutes");
    }
    Misura m;
    m.resultMs = orologio.nsecsElapsed() / 1e6;
    massimo = qMax(massimo, orologio.nsecsElapsed() - ultimo);
    m.stallMs = massimo / 1e6;
    return m;
}

// The window's side: a worker, a pager and a page buffer filled as the window fills it.
struct Finestra {
    zsv::ArchiveWorker worker;
    zsv::PhotoPager pager{worker};
    zsv::PageBuffer buffer;
    int pronte = 0;
    explicit Finestra(bool viaLink) : worker(archivio().impostazioni(viaLink)) {
        // A viewer whose listener of the table's changes is up: the list stands until one.
        pager.Watch().watching(true);
        QList<fb::ColumnInfo> colonne;
        for (const char* n : {"ID", "CODICEITEM", "ESTENSIONECODICE", "DATAORA", "TITOLO",
                              "CLASSIFICAZIONE", "NOTE", "PERCORSOFOTO", "NOMEFILE", "STATUS"}) {
            fb::ColumnInfo c;
            c.name = QString::fromLatin1(n);
            colonne << c;
        }
        buffer.SetColumns(colonne);
        QObject::connect(&pager, &zsv::PhotoPager::PageReady, [this](const zsv::PhotoPage& p) {
            zsv::PageBuffer::Batch batch(buffer);
            buffer.Clear();
            for (const QList<QVariant>& r : p.rows)
                buffer.AppendRow(r);
            buffer.First();
            ++pronte;
            // As the window does: the next page is read ahead once this one is shown.
            if (p.page < NumeroPagine(p.count, kPerPagina))
                pager.ReadAhead(p.page + 1, kPerPagina);
        });
        QObject::connect(&pager, &zsv::PhotoPager::LoadFailed, [](const QString& m) {
            std::fprintf(stderr, "load failed: %s\n", qPrintable(m));
            std::exit(1);
        });
    }
    Misura carica(const TFiltro& f, int pagina) {
        const int prima = pronte;
        return misura([&] { pager.Load(f, pagina, kPerPagina); }, [&] { return pronte > prima; });
    }
    Misura pagina(int pagina) {
        const int prima = pronte;
        return misura([&] { pager.ShowPage(pagina, kPerPagina); }, [&] { return pronte > prima; });
    }
};

// The designed statements as the window ran them: count, page, next page.
void progettate(fb::Database& db, const TFiltro& f, int pagina) {
    const QStringList base = ComponiQueryFoto(f);
    fb::Transaction tr(db);
    tr.start();
    const int conta = ContaRecord(base, tr);
    for (const int p : {pagina, pagina + 1}) {
        if (p > NumeroPagine(conta, kPerPagina))
            break;
        fb::Statement st(db, tr);
        st.prepare(ComponiQueryPagina(base, kPerPagina, CalcolaSkip(p, kPerPagina)));
        for (st.execute(); !st.eof(); st.next())
            benchmark::DoNotOptimize(st.row());
    }
}

const QStringList kColonne{
    "ID",   "CODICEITEM",   "ESTENSIONECODICE", "DATAORA", "TITOLO", "CLASSIFICAZIONE",
    "NOTE", "PERCORSOFOTO", "NOMEFILE",         "STATUS"};

// The worker's statements alone: the list of IDs (when asked) and one page read by ID.
QList<qint64> pavimento(fb::Database& db, const TFiltro& f, int pagina,
                        const QList<qint64>* lista) {
    QList<qint64> ids;
    if (lista) {
        ids = *lista;
    } else {
        fb::Transaction tr(db);
        tr.start();
        fb::Statement st(db, tr);
        st.prepare(ComponiQueryIds(ComponiQueryFoto(f), kColonne));
        for (st.execute(); !st.eof(); st.next())
            LeggiBloccoIds(st.value(0).toByteArray(), ids);
    }
    fb::Statement pag(db, db.readTransaction());
    pag.prepare(ComponiQueryPerId(f, ids.mid(CalcolaSkip(pagina, kPerPagina), kPerPagina)));
    for (pag.execute(); !pag.eof(); pag.next())
        benchmark::DoNotOptimize(pag.row());
    return ids;
}

enum Caso {
    Classificazioni,
    Titolo,
    TitoloRaro,
    Classe,
    PaginaTitoloMezzo,
    PaginaTitoloPrima,
    PaginaClasse,
    Ricarica,
    PaginaDopoCambio
};
const char* nomeCaso(int c) {
    static const char* nomi[] = {"classification list",
                                 "title word (24%)",
                                 "rare title word",
                                 "classification",
                                 "page change, title result (middle)",
                                 "page change, title result (first)",
                                 "page change, classification result",
                                 "reload after rotate/delete (classification on)",
                                 "page change, title result (middle), table changed since"};
    return nomi[c];
}
TFiltro filtroDi(int c) {
    switch (c) {
    case Titolo:
    case PaginaTitoloMezzo:
    case PaginaDopoCambio:
    case PaginaTitoloPrima:
        return titolo(QStringLiteral("acciaio"));
    case TitoloRaro:
        return titolo(QStringLiteral("rarissimo"));
    default:
        return classe(QStringLiteral("Classe 7"));
    }
}
const QStringList kClassificazioni{"SELECT DISTINCT",
                                   "  COALESCE(CLASSIFICAZIONE,'')",
                                   "FROM",
                                   "  ZOLITEMPHOTO",
                                   "WHERE",
                                   "  STATUS='ATTIVO'",
                                   "ORDER BY",
                                   "  1"};

void leggiClassificazioni(fb::Database& db) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(kClassificazioni);
    for (st.execute(); !st.eof(); st.next())
        benchmark::DoNotOptimize(st.asText(0));
}

bool pagina(int c) {
    return c == PaginaTitoloMezzo || c == PaginaTitoloPrima || c == PaginaClasse ||
           c == PaginaDopoCambio;
}

bool mezzoDi(int c) {
    return c == PaginaTitoloMezzo || c == PaginaDopoCambio;
}

void BM_Designed(benchmark::State& state) {
    const int c = int(state.range(0));
    fb::Database db = archivio().impostazioni(state.range(1) != 0);
    db.attach();
    int conta = 0;
    if (c != Classificazioni) {
        fb::Transaction tr(db);
        tr.start();
        conta = ContaRecord(ComponiQueryFoto(filtroDi(c)), tr);
    }
    const int mezzo = qMax(1, NumeroPagine(conta, kPerPagina) / 2);
    for (auto _ : state) {
        const Misura m = misura(
            [&] {
                if (c == Classificazioni)
                    leggiClassificazioni(db);
                else
                    progettate(db, filtroDi(c), mezzoDi(c) ? mezzo : 1);
            },
            [] { return true; });
        state.SetIterationTime(m.resultMs / 1000.0);
        state.counters["stall_ms"] = m.stallMs;
        state.counters["result_ms"] = m.resultMs;
    }
    state.SetLabel(std::string(nomeCaso(c)) + (state.range(1) ? ", 10 ms link" : ", loopback"));
}

void BM_Worker(benchmark::State& state) {
    const int c = int(state.range(0));
    Finestra w(state.range(1) != 0);
    int mezzo = 1;
    if (pagina(c)) {
        // The filter stands: its list was read when it was chosen.
        w.carica(filtroDi(c), 1);
        mezzo = qMax(1, NumeroPagine(w.pager.Count(), kPerPagina) / 2);
    }
    for (auto _ : state) {
        Misura m;
        if (c == Classificazioni) {
            bool arrivata = false;
            m = misura(
                [&] {
                    w.worker.Submit(zsv::ArchiveLane::Classifications, zsv::ArchiveWorker::Kind::Replace,
                                    [&arrivata](fb::Database& db) -> zsv::ArchiveWorker::Answer {
                                        leggiClassificazioni(db);
                                        return [&arrivata] { arrivata = true; };
                                    });
                },
                [&] { return arrivata; });
        } else if (pagina(c)) {
            // Away and back, so that the page is not the one read ahead.
            state.PauseTiming();
            w.pagina(mezzoDi(c) ? mezzo + 7 : 5);
            // Another program filed or removed a photo: the listener says so.
            if (c == PaginaDopoCambio)
                w.pager.Watch().changed();
            state.ResumeTiming();
            m = w.pagina(mezzoDi(c) ? mezzo : 1);
        } else {
            m = w.carica(filtroDi(c), 1);
        }
        state.SetIterationTime(m.resultMs / 1000.0);
        state.counters["stall_ms"] = m.stallMs;
        state.counters["result_ms"] = m.resultMs;
    }
    state.SetLabel(std::string(nomeCaso(c)) + (state.range(1) ? ", 10 ms link" : ", loopback"));
}

void BM_Floor(benchmark::State& state) {
    const int c = int(state.range(0));
    fb::Database db = archivio().impostazioni(state.range(1) != 0);
    db.attach();
    QList<qint64> lista;
    if (pagina(c))
        lista = pavimento(db, filtroDi(c), 1, nullptr);
    const int mezzo = qMax(1, NumeroPagine(int(lista.size()), kPerPagina) / 2);
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (c == Classificazioni)
            leggiClassificazioni(db);
        else
            pavimento(db, filtroDi(c), mezzoDi(c) ? mezzo : 1,
                      pagina(c) && c != PaginaDopoCambio ? &lista : nullptr);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        state.counters["result_ms"] = t.nsecsElapsed() / 1e6;
    }
    state.SetLabel(std::string(nomeCaso(c)) + (state.range(1) ? ", 10 ms link" : ", loopback"));
}

// The main window started on the large archive: "up_ms" until it is on screen (its
// construction, the start-up checks and show), "result_ms" until the classification list has
// filled, "stall_ms" the longest the window thread did not answer (the start itself included).
void BM_Start(benchmark::State& state) {
    const bool viaLink = state.range(0) != 0;
    Archivio& a = archivio();
    Installation inst(Access::Server);
    inst.writeServerIni(a.host);
    inst.setArchive((viaLink ? a.link->hostForFirebird() : a.host) + u':' + a.file);
    for (auto _ : state) {
        std::unique_ptr<TFormMain> form;
        QElapsedTimer t;
        double up = 0;
        const Misura m = misura(
            [&] {
                t.start();
                form = std::make_unique<TFormMain>(QStringList{});
                form->CheckInit();
                form->show();
                up = t.nsecsElapsed() / 1e6;
            },
            [&] { return form->ComboClassificazione->count() > 1 && !form->Browser()->Worker()->Busy(); });
        state.SetIterationTime(up / 1000.0);
        state.counters["up_ms"] = up;
        state.counters["result_ms"] = m.resultMs;
        state.counters["stall_ms"] = m.stallMs;
        form->close();
    }
    state.SetLabel(viaLink ? "start, 10 ms link" : "start, loopback");
}
BENCHMARK(BM_Start)->Arg(0)->Arg(10)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The main window itself on the large archive: the longest the window thread does not answer
// while an action of the user runs to its end (the rows on screen).  Arg 0: the action; arg 1:
// the link.
enum AzioneFinestra { FiltroTitolo, CambioPagina, ListaPagine, Aggiorna, FiltroClasse };
void BM_WindowStall(benchmark::State& state) {
    const int azione = int(state.range(0));
    const bool viaLink = state.range(1) != 0;
    Archivio& a = archivio();
    Installation inst(Access::Server);
    inst.writeServerIni(a.host);
    inst.setArchive((viaLink ? a.link->hostForFirebird() : a.host) + u':' + a.file);
    auto form = std::make_unique<TFormMain>(QStringList{});
    form->CheckInit();
    form->show();
    const auto quieto = [&] { return !form->Browser()->Caricamento() && !form->Browser()->Worker()->Busy(); };
    // The listener of the table's changes up, as within moments of any start.
    misura([] {}, [&] { return quieto() && form->Browser()->Pager()->Watched(); });
    form->ImpostaFiltro(titolo(QStringLiteral("acciaio")));
    form->ApplicaFiltro();
    misura([] {}, quieto);
    const int mezzo = qMax(1, form->Browser()->Pagine() / 2);
    for (auto _ : state) {
        Misura m;
        switch (azione) {
        case FiltroTitolo:
            form->ImpostaFiltro(titolo(QStringLiteral("rarissimo")));
            misura([&] { form->ApplicaFiltro(); }, quieto);
            form->ImpostaFiltro(titolo(QStringLiteral("acciaio")));
            m = misura([&] { form->ApplicaFiltro(); }, quieto);
            break;
        case CambioPagina:
            m = misura(
                [&] {
                    form->ComboPagina->setCurrentIndex(mezzo - 1);
                    emit form->ComboPagina->activated(mezzo - 1);
                },
                quieto);
            break;
        case ListaPagine:
            m = misura(
                [&] {
                    form->ComboPagina->showPopup();
                    QCoreApplication::processEvents();
                    form->ComboPagina->hidePopup();
                },
                [] { return true; });
            break;
        case Aggiorna:
            m = misura([&] { form->ActionRefreshExecute(); }, quieto);
            break;
        case FiltroClasse:
            form->ImpostaFiltro(classe(QStringLiteral("Classe 7")));
            m = misura([&] { form->ApplicaFiltro(); }, quieto);
            break;
        }
        state.SetIterationTime(m.resultMs / 1000.0);
        state.counters["stall_ms"] = m.stallMs;
        state.counters["result_ms"] = m.resultMs;
        state.counters["pages"] = form->Browser()->Pagine();
    }
    static const char* nomi[] = {"title filter (24%)", "page change to the middle",
                                 "page list opened", "refresh", "classification filter"};
    state.SetLabel(std::string(nomi[azione]) + (viaLink ? ", 10 ms link" : ", loopback"));
    form->close();
}
BENCHMARK(BM_WindowStall)
    ->ArgsProduct({{FiltroTitolo, CambioPagina, ListaPagine, Aggiorna, FiltroClasse}, {0, 10}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void casi(benchmark::internal::Benchmark* b) {
    for (const int link : {0, 10})
        for (int c = Classificazioni; c <= PaginaDopoCambio; ++c)
            b->Args({c, link});
    b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Designed)->Apply(casi);
BENCHMARK(BM_Worker)->Apply(casi);
BENCHMARK(BM_Floor)->Apply(casi);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    gArchivio.reset();
    benchmark::Shutdown();
    return 0;
}
