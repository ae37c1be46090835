// Hot paths of the viewer's window: painting a page of panels, loading a page of a large
// archive, opening a 12 MP photo, and the latency of a phone command through the server.
// The repaint of 72 cached panels calls access() on "/zsv-bench-paint-begin" and "-end" around
// its timed loop, so a system-call trace can count what happens in between.
// Run: build/bench/bench_app (the command latency needs ZSV_TEST_SERVER=127.0.0.1).
#include "app/AvvioViewer.h"
#include "app/FormMain.h"
#include "browser/AzioniFoto.h"
#include "browser/BrowserFoto.h"
#include "imaging/Rotation.h"
#include "browser/PanelDelegate.h"
#include "browser/PhotoGridModel.h"
#include "browser/PhotoQuery.h"
#include "browser/ThumbnailLoader.h"
#include "imaging/ScaledDecode.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/PageBuffer.h"
#include "platform/SqlScript.h"
#include "qks/QKSDBUtility.h"
#include "support/Installation.h"
#include "viewer/FormFoto.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// A page buffer of 72 rows whose photos are 1600 x 1200 JPEGs in a folder of their own.
struct PaintFixture {
    QTemporaryDir dir;
    zsv::PageBuffer buffer;
    QStringList photos;
    PaintFixture() {
        QList<fb::ColumnInfo> cols;
        for (const char* n : {"ID", "CODICEITEM", "ESTENSIONECODICE", "DATAORA", "TITOLO",
                              "CLASSIFICAZIONE", "NOTE", "PERCORSOFOTO", "NOMEFILE"}) {
            fb::ColumnInfo c;
            c.name = QString::fromLatin1(n);
            cols << c;
        }
        buffer.SetColumns(cols);
        for (int i = 0; i < 72; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            photos << dir.filePath(name);
            writeQuadrantJpeg(photos.last(), QSize(1600, 1200), 85);
            buffer.AppendRow({i, QStringLiteral("ART-%1").arg(i), QString(),
                              QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)),
                              QStringLiteral("Titolo della foto"), QStringLiteral("Esterni"),
                              QStringLiteral("Nota della foto numero %1").arg(i), dir.path(), name});
        }
    }
    void removeThumbnails() { QDir(dir.filePath(QStringLiteral("miniature"))).removeRecursively(); }
    // Every photo's thumbnail made (when missing) and in the loader's cache.
    void fillCache(TThumbnailLoader& loader) {
        QSignalSpy spy(&loader, &TThumbnailLoader::Avanzamento);
        for (const QString& p : photos)
            loader.Richiedi(p, TPrioritaMiniatura::Pagina);
        while (loader.Completate() < loader.Richieste())
            if (!spy.wait(60000))
                throw std::runtime_error("thumbnails did not arrive");
    }
    void paintPage(TThumbnailLoader& loader) {
        TPhotoGridModel model(buffer);
        TPanelDelegate delegate(
            buffer, [this](int row) { return photos.at(row); }, loader);
        QImage surface(985, 120, QImage::Format_RGB32);
        QPainter p(&surface);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 985, 120);
        option.palette = QApplication::palette();
        for (int row = 0; row < model.rowCount(); ++row)
            delegate.paint(&p, option, model.index(row));
    }
};

std::unique_ptr<PaintFixture> gPaint;
PaintFixture& paintFixture() {
    if (!gPaint)
        gPaint = std::make_unique<PaintFixture>();
    return *gPaint;
}

// A repaint of a page whose thumbnails are all in the cache: no file is touched.
void BM_PaintPage72_Cached(benchmark::State& state) {
    PaintFixture& f = paintFixture();
    TThumbnailLoader loader;
    f.fillCache(loader);
    f.paintPage(loader);
    ::access("/zsv-bench-paint-begin", F_OK);
    for (auto _ : state)
        f.paintPage(loader);
    ::access("/zsv-bench-paint-end", F_OK);
    state.counters["cached"] = loader.Cache().Conta();
}
BENCHMARK(BM_PaintPage72_Cached)->Unit(benchmark::kMillisecond);

// The first paint of a page that has no thumbnails yet: placeholders, work queued.
void BM_PaintPage72_FirstPaintNothingReady(benchmark::State& state) {
    PaintFixture& f = paintFixture();
    for (auto _ : state) {
        state.PauseTiming();
        f.removeThumbnails();
        auto loader = std::make_unique<TThumbnailLoader>();
        state.ResumeTiming();
        f.paintPage(*loader);
        state.PauseTiming();
        loader.reset(); // waits for the jobs that run
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PaintPage72_FirstPaintNothingReady)->Unit(benchmark::kMillisecond)->Iterations(5);

// An installation whose archive holds 100,000 photo rows, 2,000 of them under the item code
// the benchmark pages through.
struct ArchiveFixture {
    Installation inst;
    std::unique_ptr<TFormMain> form;
    ArchiveFixture() {
        inst.writeDefaultIni();
        fb::Database db = inst.archive().connect();
        fb::Transaction tr(db);
        tr.start();
        fb::Statement block(db, tr);
        block.prepare(QStringLiteral(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 100000) DO BEGIN "
            "INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, DATAORA, TITOLO, CLASSIFICAZIONE, NOMEFILE, STATUS) "
            "VALUES (:I, 'ART-' || MOD(:I, 50), DATEADD(:I SECOND TO TIMESTAMP '2024-01-01 00:00:00'), "
            "'Titolo ' || :I, 'Classe ' || MOD(:I, 7), 'IMG_' || :I || '.jpg', 'ATTIVO'); I = I + 1; END END"));
        block.execute();
        tr.commit();
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        TFiltro f;
        f.CodiceItem = QStringLiteral("ART-7");
        form->ImpostaFiltro(f);
    }
};

std::unique_ptr<ArchiveFixture> gArchive;
ArchiveFixture& archiveFixture() {
    if (!gArchive)
        gArchive = std::make_unique<ArchiveFixture>();
    return *gArchive;
}

void BM_AggiornaGriglia100k(benchmark::State& state) {
    ArchiveFixture& a = archiveFixture();
    const bool last = state.range(0) == 1;
    for (auto _ : state) {
        // 2,000 rows at 24 a page: 84 pages
        a.form->Browser()->AggiornaPagina(last ? 84 : 1);
        // The rows come from the archive's thread: the load ends when they are on screen.
        while (a.form->Browser()->Caricamento())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    state.SetLabel(last ? "last page" : "first page");
}
BENCHMARK(BM_AggiornaGriglia100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CountAndPageStatementsAlone100k(benchmark::State& state) {
    ArchiveFixture& a = archiveFixture();
    const bool last = state.range(0) == 1;
    TFiltro f;
    f.CodiceItem = QStringLiteral("ART-7");
    const QStringList base = ComponiQueryFoto(f);
    for (auto _ : state) {
        fb::Transaction tr(a.form->Avvio().Archivio());
        tr.start();
        benchmark::DoNotOptimize(ContaRecord(base, tr));
        fb::Statement st(a.form->Avvio().Archivio(), tr);
        st.prepare(ComponiQueryPagina(base, 24, CalcolaSkip(last ? 84 : 1, 24)));
        int n = 0;
        for (st.execute(); !st.eof(); st.next())
            ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel(last ? "last page" : "first page");
}
BENCHMARK(BM_CountAndPageStatementsAlone100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Opening a 12 MP photo: the viewer decodes no larger than the screen; a plain full decode
// for comparison.  Peak resident memory grows are printed once.
QString& bigPhoto() {
    static QTemporaryDir dir;
    static QString path = [] {
        const QString p = dir.filePath(QStringLiteral("12mp.jpg"));
        writeQuadrantJpeg(p, QSize(4000, 3000), 92);
        return p;
    }();
    return path;
}

void BM_ViewerOpen12MP(benchmark::State& state) {
    TFormFoto viewer;
    for (auto _ : state)
        viewer.LoadImmagine(bigPhoto());
    state.SetLabel(QStringLiteral("decoded at most %1x%2")
                       .arg(TFormFoto::DimensioneMassima().width())
                       .arg(TFormFoto::DimensioneMassima().height())
                       .toStdString());
}
BENCHMARK(BM_ViewerOpen12MP)->Unit(benchmark::kMillisecond);

void BM_FullDecode12MP(benchmark::State& state) {
    for (auto _ : state) {
        QImageReader reader(bigPhoto());
        benchmark::DoNotOptimize(reader.read());
    }
}
BENCHMARK(BM_FullDecode12MP)->Unit(benchmark::kMillisecond);

// Command latency: from the commit of a command row by another connection to its marking by
// the viewer, through the loopback server.
void BM_CommandLatency(benchmark::State& state) {
    const QString host = testServerHost();
    if (host.isEmpty()) {
        state.SkipWithError("ZSV_TEST_SERVER not set");
        return;
    }
    Installation inst(Access::Server);
    inst.writeServerIni(host);
    TFormMain form({});
    form.CheckInit();
    form.show();
    fb::Database phone = inst.userDb().connect();
    std::vector<double> ms;
    int id = 0;
    for (auto _ : state) {
        for (int i = 0; i < 200; ++i) {
            // Commands come at any moment of the poll cycle, not right after the previous one.
            QTest::qWait(QRandomGenerator::global()->bounded(0, 250));
            fb::runScript(phone, QStringLiteral("INSERT INTO COMANDIVIEWER (ID, DATAORA, IDSESSIONEDESTINAZIONE, "
                                                "COMANDO) VALUES (%1, CURRENT_TIMESTAMP, %2, 'APRIVIEWER')")
                                     .arg(++id)
                                     .arg(form.Avvio().IdSessione()));
            QElapsedTimer t;
            t.start();
            const QString sql = QStringLiteral("SELECT ESECUZIONECOMANDOAVVENUTA FROM COMANDIVIEWER WHERE ID=%1").arg(id);
            for (;;) {
                QTest::qWait(1);
                fb::Transaction tr(phone);
                tr.start();
                fb::Statement st(phone, tr);
                st.prepare(sql);
                st.execute();
                if (st.asText(0) == QStringLiteral("1"))
                    break;
            }
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters["commands"] = double(ms.size());
    form.close();
}
BENCHMARK(BM_CommandLatency)->Iterations(1)->Unit(benchmark::kSecond);

// The longest stretch the window's event loop goes without a turn while a photo of real size
// is turned (a 5 ms timer measures the gaps), against the turn run on the window thread as it
// used to be.  Arg: megapixels.
struct TurnFixture {
    Installation inst;
    std::unique_ptr<TFormMain> form;
    QString photo;
    explicit TurnFixture(QSize size) {
        inst.writeDefaultIni();
        Photo p;
        p.id = 1;
        p.codice = QStringLiteral("ART-1");
        p.nomeFile = QStringLiteral("grande.jpg");
        inst.addPhoto(p, false);
        photo = inst.photoPath(p.nomeFile);
        writeQuadrantJpeg(photo, size, 92);
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        form->show();
        TFiltro f;
        f.CodiceItem = p.codice;
        form->ImpostaFiltro(f);
        form->ApplicaFiltro();
        attendi();
    }
    void attendi() {
        while (form->Browser()->Caricamento() || form->Azioni()->InCorso() || form->Browser()->Worker()->Busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
};

// Runs `work` while a 5 ms timer ticks; the longest gap between ticks, in ms.
template <typename Work>
double longestGap(Work work) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 worst = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    tick.start();
    last = clock.elapsed();
    work();
    worst = std::max(worst, clock.elapsed() - last);
    return double(worst);
}

QSize sizeOfMegapixels(int mp) {
    return mp >= 20 ? QSize(5472, 3648) : QSize(3000, 2000);
}

void BM_TurnWindowStall(benchmark::State& state) {
    TurnFixture t(sizeOfMegapixels(int(state.range(0))));
    double worst = 0;
    for (auto _ : state) {
        worst = std::max(worst, longestGap([&] {
                             t.form->ButtonRotateClick();
                             t.attendi();
                         }));
    }
    state.counters["window_stall_ms"] = worst;
    state.SetLabel(QStringLiteral("%1 MP, turn off the window thread").arg(state.range(0)).toStdString());
    t.form->close();
}
BENCHMARK(BM_TurnWindowStall)->Arg(6)->Arg(20)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_TurnOnTheWindowThreadAsBefore(benchmark::State& state) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("grande.jpg"));
    writeQuadrantJpeg(photo, sizeOfMegapixels(int(state.range(0))), 92);
    double worst = 0;
    for (auto _ : state)
        worst = std::max(worst, longestGap([&] { zsv::imaging::RuotaJpeg(photo); }));
    state.counters["window_stall_ms"] = worst;
    state.SetLabel(QStringLiteral("%1 MP, the turn's own time").arg(state.range(0)).toStdString());
}
BENCHMARK(BM_TurnOnTheWindowThreadAsBefore)->Arg(6)->Arg(20)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "--make-photo FILE" writes a 12 MP photo; "--peak viewer|full FILE" opens it once in this
    // fresh process and prints the peak resident set.
    if (argc == 3 && QByteArray(argv[1]) == "--make-photo") {
        writeQuadrantJpeg(QString::fromLocal8Bit(argv[2]), QSize(4000, 3000), 92);
        return 0;
    }
    if (argc == 4 && QByteArray(argv[1]) == "--peak") {
        const QString file = QString::fromLocal8Bit(argv[3]);
        struct rusage base {};
        getrusage(RUSAGE_SELF, &base);
        if (QByteArray(argv[2]) == "viewer") {
            QSize originale;
            benchmark::DoNotOptimize(
                zsv::imaging::LeggiImmagineRidotta(file, TFormFoto::DimensioneMassima(), originale));
        } else {
            QImageReader reader(file);
            benchmark::DoNotOptimize(reader.read());
        }
        struct rusage after {};
        getrusage(RUSAGE_SELF, &after);
        std::printf("%s: peak resident set %ld MB (%ld MB before the open)\n", argv[2],
                    after.ru_maxrss / 1024, base.ru_maxrss / 1024);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Windows and connections go while the application object still exists.
    gArchive.reset();
    gPaint.reset();
    benchmark::Shutdown();
    return 0;
}
