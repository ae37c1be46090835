// Thumbnails and quarter turns of 12 MP camera-like JPEGs, against the floor of a thumbnail: the
// 1/8-scale decode alone.
//
//   bench_imaging --generate DIR   writes the photos (20 of 4000 x 3000, 5 of 4032 x 3024) and
//   exits bench_imaging --generate-small DIR N   writes N small photos (320 x 240) for `zolscanctl
//   thumbs` bench_imaging --generate-forged DIR    writes forged progressive files (a 16384 x 16384
//   claim
//                                          in 524 KB, 400 and 3000 scans) for the same
//   bench_imaging [gbench flags]   measures on the photos of $ZSV_BENCH_DIR, or on fresh ones
//
// scripts/bench-imaging runs both and times the peers (vipsthumbnail, ImageMagick, vips rot) on
// the same files.
#include "imaging/PhotoFile.h"
#include "imaging/Rotation.h"
#include "imaging/Thumbnail.h"
#include "support/ForgedJpeg.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kThumbPhotos = 20;
constexpr int kBlockMovePhotos = 5;

QString photoName(const char* prefix, int i) {
    return QStringLiteral("%1_%2.jpg").arg(QLatin1String(prefix)).arg(i, 2, 10, QLatin1Char('0'));
}

// A camera-like picture: smooth colour gradients with sensor-like noise, which is what makes a
// 12 MP photo weigh 4-5 MB.
QByteArray makePhoto(int w, int h, std::uint32_t seed) {
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    std::uint32_t s = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        unsigned char* p = &rgb[std::size_t(y) * w * 3];
        for (int x = 0; x < w; ++x, p += 3) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            const int base[3] = {40 + 160 * x / w, 60 + 140 * y / h, 200 - 150 * (x + y) / (w + h)};
            for (int c = 0; c < 3; ++c) {
                const int v = base[c] + int((s >> (8 * c)) & 0xFF) % 37 - 18;
                p[c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 92, 0) != 0)
        throw std::runtime_error(tjGetErrorStr2(tj));
    QByteArray jpeg(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void generate(const QString& dir) {
    QDir().mkpath(dir);
    for (int i = 0; i < kThumbPhotos; ++i)
        writeFile(QDir(dir).filePath(photoName("photo", i)), makePhoto(4000, 3000, i));
    for (int i = 0; i < kBlockMovePhotos; ++i)
        writeFile(QDir(dir).filePath(photoName("aligned", i)), makePhoto(4032, 3024, 100 + i));
}

// The photos, made once per run unless the script already made them.
class Photos {
public:
    static Photos& get() {
        static Photos photos;
        return photos;
    }
    QString source(const char* prefix, int i) const {
        return QDir(sourceDir_).filePath(photoName(prefix, i));
    }
    // Scratch copies live apart from the sources, so no run alters what the peers read.
    QString scratch(const QString& name) const { return work_.filePath(name); }

private:
    Photos() {
        sourceDir_ = qEnvironmentVariable("ZSV_BENCH_DIR");
        if (sourceDir_.isEmpty()) {
            sourceDir_ = own_.path();
            generate(sourceDir_);
        }
    }
    QTemporaryDir own_;
    QTemporaryDir work_;
    QString sourceDir_;
};

// The floor: a 1/8-scale decode of a photo already in memory, nothing else.
void BM_ScaledDecodeFloor(benchmark::State& state) {
    const Photos& photos = Photos::get();
    std::vector<QByteArray> jpegs;
    for (int i = 0; i < kThumbPhotos; ++i)
        jpegs.push_back(readFile(photos.source("photo", i)));
    tjhandle tj = tjInitDecompress();
    const tjscalingfactor eighth{1, 8};
    std::vector<unsigned char> pixels(std::size_t(TJSCALED(4032, eighth)) * TJSCALED(4032, eighth) *
                                      3);
    int i = 0;
    for (auto _ : state) {
        const QByteArray& j = jpegs[i++ % kThumbPhotos];
        const auto* data = reinterpret_cast<const unsigned char*>(j.constData());
        int w = 0, h = 0, sub = 0, cs = 0;
        tjDecompressHeader3(tj, data, j.size(), &w, &h, &sub, &cs);
        const int sw = TJSCALED(w, eighth), sh = TJSCALED(h, eighth);
        if (tjDecompress2(tj, data, j.size(), pixels.data(), sw, 0, sh, TJPF_RGB,
                          TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE) != 0)
            state.SkipWithError(tjGetErrorStr2(tj));
        benchmark::DoNotOptimize(pixels.data());
    }
    tjDestroy(tj);
}
BENCHMARK(BM_ScaledDecodeFloor)->Unit(benchmark::kMillisecond);

// The whole CreaMiniatura from the photo file to the thumbnail file.
void BM_CreaMiniatura(benchmark::State& state) {
    const Photos& photos = Photos::get();
    const QString dir = photos.scratch(QStringLiteral("thumbs"));
    QDir().mkpath(dir);
    // Thumbnails go beside the photos, so the photos are linked into a scratch folder.
    std::vector<QString> paths;
    for (int i = 0; i < kThumbPhotos; ++i) {
        paths.push_back(QDir(dir).filePath(photoName("photo", i)));
        if (!QFile::exists(paths.back()) && !QFile::link(photos.source("photo", i), paths.back()))
            throw std::runtime_error("cannot link the photos");
    }
    int i = 0;
    for (auto _ : state) {
        const QString& photo = paths[i++ % kThumbPhotos];
        state.PauseTiming();
        QFile::remove(zsv::imaging::GetFileMiniatura(photo));
        state.ResumeTiming();
        zsv::imaging::CreaMiniatura(photo);
    }
}
BENCHMARK(BM_CreaMiniatura)->Unit(benchmark::kMillisecond);

// What every paint of a panel costs once the thumbnail is there.
void BM_CreaMiniaturaExisting(benchmark::State& state) {
    const Photos& photos = Photos::get();
    const QString dir = photos.scratch(QStringLiteral("existing"));
    QDir().mkpath(dir);
    const QString photo = QDir(dir).filePath(QStringLiteral("a.jpg"));
    QFile::copy(photos.source("photo", 0), photo);
    zsv::imaging::CreaMiniatura(photo);
    for (auto _ : state)
        zsv::imaging::CreaMiniatura(photo);
}
BENCHMARK(BM_CreaMiniaturaExisting)->Unit(benchmark::kMicrosecond);

// RuotaJpeg of a fresh copy of each photo: 4000 x 3000 re-encodes (3000 is no whole number of
// 16-row MCUs), 4032 x 3024 moves blocks.
void rotate(benchmark::State& state, const char* prefix, int count) {
    const Photos& photos = Photos::get();
    std::vector<QByteArray> originals;
    for (int i = 0; i < count; ++i)
        originals.push_back(readFile(photos.source(prefix, i)));
    const QString path = photos.scratch(QStringLiteral("turn.jpg"));
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(path, originals[i++ % count]);
        state.ResumeTiming();
        zsv::imaging::RuotaJpeg(path);
    }
}
void BM_RuotaJpegReencode(benchmark::State& state) {
    rotate(state, "photo", kThumbPhotos);
}
void BM_RuotaJpegBlockMove(benchmark::State& state) {
    rotate(state, "aligned", kBlockMovePhotos);
}
BENCHMARK(BM_RuotaJpegReencode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuotaJpegBlockMove)->Unit(benchmark::kMillisecond);

// What every write of a photo or thumbnail adds to look for abandoned temporaries of ours: one
// pass over the names of a folder of 10,000 photos (none of them ours).
void BM_StaleTemporarySweep10k(benchmark::State& state) {
    const Photos& photos = Photos::get();
    const QString dir = photos.scratch(QStringLiteral("sweep"));
    QDir().mkpath(dir);
    for (int i = 0; i < 10000; ++i) {
        QFile f(QDir(dir).filePath(QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0'))));
        if (!f.exists() && !f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot make the folder");
    }
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-900);
    for (auto _ : state)
        zsv::imaging::removeStaleTemporaries(dir, limit);
}
BENCHMARK(BM_StaleTemporarySweep10k)->Unit(benchmark::kMillisecond);

// Thumbnails of 20 photos made into a miniature/ folder that already holds `range(0)` entries:
// what a folder of a years-old installation costs per write.  "listings" counts the folder
// listings made for stale temporaries per thumbnail.
void BM_CreaMiniaturaCrowdedFolder(benchmark::State& state) {
    const Photos& photos = Photos::get();
    const int entries = int(state.range(0));
    const QString dir = photos.scratch(QStringLiteral("crowded-%1").arg(entries));
    const QString thumbs = QDir(dir).filePath(QStringLiteral("miniature"));
    QDir().mkpath(thumbs);
    for (int i = 0; i < entries; ++i) {
        QFile f(QDir(thumbs).filePath(QStringLiteral("x%1.tbn").arg(i, 6, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot fill the folder");
    }
    std::vector<QString> paths;
    for (int i = 0; i < kThumbPhotos; ++i) {
        paths.push_back(QDir(dir).filePath(photoName("photo", i)));
        if (!QFile::exists(paths.back()) && !QFile::link(photos.source("photo", i), paths.back()))
            throw std::runtime_error("cannot link the photos");
    }
    const long long listingsBefore = zsv::imaging::temporarySweepListings();
    int i = 0;
    for (auto _ : state) {
        const QString& photo = paths[i++ % kThumbPhotos];
        state.PauseTiming();
        QFile::remove(zsv::imaging::GetFileMiniatura(photo));
        state.ResumeTiming();
        zsv::imaging::CreaMiniatura(photo);
    }
    state.counters["listings"] = benchmark::Counter(
        double(zsv::imaging::temporarySweepListings() - listingsBefore) / double(i));
}
BENCHMARK(BM_CreaMiniaturaCrowdedFolder)->Arg(0)->Arg(200000)->Unit(benchmark::kMillisecond);

// A progressive photo whose first scan is repeated until it has `scans` more.
QByteArray scanFlood(int scans) {
    const QByteArray photo = [] {
        std::vector<unsigned char> rgb(std::size_t(2048) * 1536 * 3);
        for (std::size_t k = 0; k < rgb.size(); ++k)
            rgb[k] = static_cast<unsigned char>((k * 7) >> 9);
        tjhandle tj = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, rgb.data(), 2048, 0, 1536, TJPF_RGB, &out, &size, TJSAMP_420, 90,
                    TJFLAG_PROGRESSIVE);
        QByteArray jpeg(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
        tjFree(out);
        tjDestroy(tj);
        return jpeg;
    }();
    return testsupport::withRepeatedScan(photo, scans);
}

void generateForged(const QString& dir) {
    QDir().mkpath(dir);
    writeFile(QDir(dir).filePath(QStringLiteral("claim16384.jpg")),
              testsupport::forgedProgressive(16384, 16384));
    writeFile(QDir(dir).filePath(QStringLiteral("scans400.jpg")), scanFlood(400));
    writeFile(QDir(dir).filePath(QStringLiteral("scans3000.jpg")), scanFlood(3000));
}

void generateSmall(const QString& dir, int n) {
    QDir().mkpath(dir);
    // A few hundred photos to draw from, each written many times under its own name.
    std::vector<QByteArray> pool;
    for (int i = 0; i < 256; ++i)
        pool.push_back(makePhoto(320, 240, 1000 + i));
    for (int i = 0; i < n; ++i)
        writeFile(QDir(dir).filePath(QStringLiteral("s%1.jpg").arg(i, 6, 10, QLatin1Char('0'))),
                  pool[std::size_t(i) % pool.size()]);
}

// CreaMiniatura of forged progressive files: refused before anything is allocated for what they
// claim.  "peak_rss_mb" is the process's peak so far (run this one alone to read it).
void BM_CreaMiniaturaForged(benchmark::State& state) {
    const Photos& photos = Photos::get();
    const QString dir = photos.scratch(QStringLiteral("forged"));
    generateForged(dir);
    const QString names[] = {QStringLiteral("claim16384.jpg"), QStringLiteral("scans400.jpg"),
                             QStringLiteral("scans3000.jpg")};
    const QString photo = QDir(dir).filePath(names[state.range(0)]);
    int refused = 0;
    for (auto _ : state) {
        try {
            zsv::imaging::CreaMiniatura(photo);
        } catch (const std::exception&) {
            ++refused;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["refused"] = refused;
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
    state.SetLabel(names[state.range(0)].toStdString());
}
BENCHMARK(BM_CreaMiniaturaForged)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--generate") == 0) {
        generate(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--generate-forged") == 0) {
        generateForged(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--generate-small") == 0) {
        generateSmall(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
