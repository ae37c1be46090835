// The thumbnail pipeline as the user feels it: a fresh page of 24 real-size photos (12-20 MP,
// some progressive, no thumbnails yet) shown and scrolled in the main window.  Measured: the
// longest gap of a 5 ms timer on the window thread (how long the window is frozen at most), the
// time until the thumbnails of the panels on screen are drawn, and until the whole page has them.
// Run: build/bench/bench_thumbs (photos made at run time), or with ZSV_BENCH_PHOTOS=DIR holding
// photos made by "bench_thumbs --generate DIR N"; bench/compare-thumbs.sh sets them side by side
// with vipsthumbnail.
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "browser/ThumbnailLoader.h"
#include "support/ForgedJpeg.h"
#include "support/Installation.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

using namespace testsupport;

namespace {

constexpr int kPagina = 24;

// Sizes of the cameras the photos come from: 12, 16 and 20 MP.
const QSize kSizes[] = {{4000, 3000}, {4608, 3456}, {5472, 3648}};
const int kSubsamp[] = {TJSAMP_420, TJSAMP_422, TJSAMP_444};

QString photoName(int i) {
    return QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
}

// A camera-like picture: gradients with sensor-like noise (what makes a photo weigh what it
// does); every third one progressive; the size and the chroma subsampling rotate.
void writePhoto(const QString& path, int i) {
    const QSize size = kSizes[i % 3];
    const int w = size.width(), h = size.height();
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    std::uint32_t s = std::uint32_t(i) * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        unsigned char* p = &rgb[std::size_t(y) * w * 3];
        for (int x = 0; x < w; ++x, p += 3) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            // A red top-left quarter, so a drawn thumbnail can be told from a placeholder.
            const bool rosso = x < w / 2 && y < h / 2;
            const int base[3] = {rosso ? 220 : 40 + 160 * x / w, rosso ? 30 : 60 + 140 * y / h,
                                 rosso ? 30 : 200 - 150 * (x + y) / (w + h)};
            for (int c = 0; c < 3; ++c) {
                const int v = base[c] + int((s >> (8 * c)) & 0xFF) % 29 - 14;
                p[c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long bytes = 0;
    const int flags = i % 3 == 2 ? TJFLAG_PROGRESSIVE : 0;
    if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &bytes, kSubsamp[(i / 3) % 3], 90,
                    flags) != 0)
        throw std::runtime_error(tjGetErrorStr2(tj));
    QFile f(path);
    const bool ok = f.open(QIODevice::WriteOnly) &&
                    f.write(reinterpret_cast<const char*>(out), qint64(bytes)) == qint64(bytes);
    tjFree(out);
    tjDestroy(tj);
    if (!ok)
        throw std::runtime_error("cannot write " + path.toStdString());
}

void generate(const QString& dir, int n) {
    QDir().mkpath(dir);
    for (int i = 0; i < n; ++i)
        if (!QFile::exists(QDir(dir).filePath(photoName(i))))
            writePhoto(QDir(dir).filePath(photoName(i)), i);
}

QString photoDir() {
    static QTemporaryDir own;
    static const QString dir = [] {
        QString d = qEnvironmentVariable("ZSV_BENCH_PHOTOS");
        if (d.isEmpty()) {
            d = own.path();
            generate(d, kPagina);
        }
        return d;
    }();
    return dir;
}

// The thread's own CPU time: the share of a gap the window thread spent working, as opposed to
// waiting for a core that other processes held.
qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The longest time between two ticks of a 5 ms timer on the window thread, and the most CPU
// time the thread used between two ticks (its longest busy stretch).
class GapMeter : public QObject {
public:
    GapMeter() {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }
    void start() {
        clock_.start();
        last_ = 0;
        max_ = 0;
        lastCpu_ = threadCpuNs();
        maxCpu_ = 0;
        timer_.start();
    }
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        max_ = std::max(max_, now - last_);
        maxCpu_ = std::max(maxCpu_, cpu - lastCpu_);
        last_ = now;
        lastCpu_ = cpu;
    }
    double maxBusyMs() const { return maxCpu_ / 1e6; }
    double maxMs() {
        tick(); // a gap still open counts too
        return max_ / 1e6;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 max_ = 0;
    qint64 lastCpu_ = 0;
    qint64 maxCpu_ = 0;
};

// A page of 24 rows whose photos are the first 24 files of the folder, in file order.
void BM_FreshPageShownAndScrolled(benchmark::State& state) {
    const QString dir = photoDir();
    Installation inst;
    inst.writeDefaultIni();
    for (int i = 0; i < kPagina; ++i) {
        Photo p;
        p.id = i + 1;
        p.codice = QStringLiteral("BENCH");
        p.nomeFile = photoName(i);
        p.percorso = dir;
        p.dataOra = QDateTime(QDate(2024, 1, 1), QTime(12, 0)).addSecs(-60 * i); // file order
        inst.addPhoto(p, false);
    }
    TFormMain form({});
    form.CheckInit();
    form.resize(1260, 1000);
    form.show();
    QCoreApplication::processEvents();
    TFiltro filtro;
    filtro.CodiceItem = QStringLiteral("BENCH");
    form.ImpostaFiltro(filtro);

    std::vector<double> gaps, busy, visible, all;
    int onScreen = 0;
    for (auto _ : state) {
        QDir(QDir(dir).filePath(QStringLiteral("miniature"))).removeRecursively();
        form.Browser()->Miniature()->NuovaGenerazione();
        // Nothing in memory either: a fresh start.
        for (int i = 0; i < kPagina; ++i)
            form.Browser()->Miniature()->Dimentica(QDir(dir).filePath(photoName(i)));
        QSet<QString> pronte;
        QObject ctx;
        QObject::connect(form.Browser()->Miniature(), &TThumbnailLoader::MiniaturaPronta, &ctx,
                         [&](const QString& f) { pronte.insert(QFileInfo(f).fileName()); });
        GapMeter gap;
        QCoreApplication::processEvents();
        gap.start();
        QElapsedTimer clock;
        clock.start();
        form.ApplicaFiltro();
        // The panels on screen once the page is laid out.
        QStringList schermo;
        for (int row = 0; row < kPagina; ++row)
            if (form.Grid->viewport()->rect().intersects(
                    form.Grid->visualRect(form.Grid->model()->index(row, 0))))
                schermo << photoName(row);
        onScreen = int(schermo.size());
        const auto tutte = [&](const QStringList& nomi) {
            for (const QString& n : nomi)
                if (!pronte.contains(n))
                    return false;
            return true;
        };
        while (!tutte(schermo))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        form.Grid->viewport()->repaint(); // drawn, not only decoded
        visible.push_back(clock.nsecsElapsed() / 1e6);
        // The user scrolls down the page one panel every 60 ms while the rest is made.
        QScrollBar* bar = form.Grid->verticalScrollBar();
        QTimer scroll;
        QObject::connect(&scroll, &QTimer::timeout, [&] {
            bar->setValue(bar->value() < bar->maximum() ? bar->value() + 1 : 0);
        });
        scroll.start(60);
        while (pronte.size() < kPagina)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        all.push_back(clock.nsecsElapsed() / 1e6);
        scroll.stop();
        gaps.push_back(gap.maxMs());
        busy.push_back(gap.maxBusyMs());
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["max_gap_ms"] = median(gaps);
    state.counters["worst_gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
    state.counters["max_busy_ms"] = median(busy);
    state.counters["visible_ms"] = median(visible);
    state.counters["page_ms"] = median(all);
    state.counters["on_screen"] = onScreen;
    state.counters["threads"] = form.Browser()->Miniature()->NumeroThread();
    std::printf("on-screen photos: %d (files %s .. %s)\n", onScreen, qPrintable(photoName(0)),
                qPrintable(photoName(onScreen - 1)));
    std::printf("window: max_gap_ms=%.1f worst_gap_ms=%.1f max_busy_ms=%.1f worst_busy_ms=%.1f "
                "visible_ms=%.1f page_ms=%.1f\n",
                median(gaps), *std::max_element(gaps.begin(), gaps.end()), median(busy),
                *std::max_element(busy.begin(), busy.end()), median(visible), median(all));
    form.close();
}
BENCHMARK(BM_FreshPageShownAndScrolled)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A page of forged progressive files (each claims 16384 x 16384 in 524 KB, as in the field
// report) handed to the grid's loader with all its workers: the time until every panel has its
// answer and the process's peak memory.  With ZSV_FORGED_DIR the page is that folder's *.jpg.
void BM_PageOfForgedFiles(benchmark::State& state) {
    QTemporaryDir own;
    QString dir = qEnvironmentVariable("ZSV_FORGED_DIR");
    if (dir.isEmpty()) {
        dir = own.path();
        const QByteArray jpeg = testsupport::forgedProgressive(16384, 16384);
        for (int i = 0; i < 4; ++i) {
            QFile f(QDir(dir).filePath(QStringLiteral("forged%1.jpg").arg(i)));
            if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size())
                throw std::runtime_error("cannot write the forged files");
        }
    }
    QStringList page;
    for (const QString& n : QDir(dir).entryList({QStringLiteral("*.jpg")}, QDir::Files))
        page << QDir(dir).filePath(n);
    int failed = 0;
    for (auto _ : state) {
        TThumbnailLoader loader;
        loader.NuovaGenerazione();
        for (const QString& f : page)
            loader.Richiedi(f, TPrioritaMiniatura::Visibile);
        while (loader.Completate() < loader.Richieste())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        failed = 0;
        for (const QString& f : page)
            failed += loader.Miniatura(f).Esito == TThumbnailLoader::Stato::Fallita;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["files"] = double(page.size());
    state.counters["failed"] = failed;
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PageOfForgedFiles)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file operations of the grid's thumbnail jobs, per photo: a page of 24 photos without
// thumbnails (made), then the same page again with a fresh cache (present).  Each phase runs
// between two access() calls on marker paths, so that a system-call trace of this benchmark can
// be cut to the jobs' own work: bench/count-thumb-fileops.sh counts the calls that name the
// photos' folder.  One worker, so the trace reads in order.
void BM_ThumbnailFileOperations(benchmark::State& state) {
    QTemporaryDir dir;
    QStringList page;
    for (int i = 0; i < kPagina; ++i) {
        page << QDir(dir.path()).filePath(photoName(i));
        writeQuadrantJpeg(page.last(), QSize(1600, 1200), 85);
    }
    const auto phase = [&](const char* begin, const char* end) {
        TOpzioniMiniature opzioni;
        opzioni.Thread = 1;
        TThumbnailLoader loader(opzioni);
        ::access(begin, F_OK);
        for (const QString& f : page)
            loader.Richiedi(f, TPrioritaMiniatura::Pagina);
        while (loader.Completate() < loader.Richieste())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ::access(end, F_OK);
        int ready = 0;
        for (const QString& f : page)
            ready += loader.Miniatura(f).Esito == TThumbnailLoader::Stato::Pronta;
        if (ready != kPagina)
            throw std::runtime_error("thumbnails missing");
    };
    for (auto _ : state) {
        QDir(QDir(dir.path()).filePath(QStringLiteral("miniature"))).removeRecursively();
        phase("/zsv-bench-thumbs-made-begin", "/zsv-bench-thumbs-made-end");
        phase("/zsv-bench-thumbs-present-begin", "/zsv-bench-thumbs-present-end");
    }
    state.counters["photos"] = kPagina;
}
BENCHMARK(BM_ThumbnailFileOperations)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) {
        generate(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
