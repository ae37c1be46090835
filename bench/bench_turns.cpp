// Quarter turns of camera photos: what a turn does to the file's size and, after four turns, to
// the picture, for every way a turner may take, and how long one turn of a 20 MP photo takes.
//
//   bench_turns --table     the size and PSNR table: camera sizes x samplings x baseline and
//                           progressive, for RuotaJpeg as built, jpegtran's -trim and -perfect
//                           (TurboJPEG's same transforms), against one decode and re-encode at
//                           the photo's own quality
//   bench_turns --each-turn W H TJSAMP   PSNR and size after each of four turns by RuotaJpeg,
//                           against the photo as shot turned exactly in memory
//   bench_turns [gbench flags]   times RuotaJpeg on 20 MP photos (5472 x 3640, which leaves half
//                           an MCU row, and 5472 x 3648, whose blocks move)
#include "imaging/Rotation.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kQuality = 92;

// A camera-like picture: smooth colour gradients under sensor-like noise (what makes a 12 MP
// photo weigh 4-5 MB at quality 92), and a few sharp edges.
std::vector<unsigned char> cameraPixels(int w, int h) {
    std::vector<unsigned char> rgb(std::size_t(w) * h * 3);
    std::uint32_t s = 2654435761u;
    for (int y = 0; y < h; ++y) {
        unsigned char* p = &rgb[std::size_t(y) * w * 3];
        for (int x = 0; x < w; ++x, p += 3) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            int base[3] = {40 + 160 * x / w, 60 + 140 * y / h, 200 - 150 * (x + y) / (w + h)};
            if ((x / 97 + y / 89) % 7 == 0)
                base[1] = 30;
            for (int c = 0; c < 3; ++c) {
                const int v = base[c] + int((s >> (8 * c)) & 0xFF) % 37 - 18;
                p[c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return rgb;
}

QByteArray encode(const std::vector<unsigned char>& rgb, int w, int h, int subsamp,
                  bool progressive) {
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, subsamp, kQuality,
                    progressive ? TJFLAG_PROGRESSIVE : 0) != 0)
        throw std::runtime_error(tjGetErrorStr2(tj));
    QByteArray jpeg(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

struct Rgb {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
};

Rgb decode(const QByteArray& jpeg) {
    Rgb d;
    tjhandle tj = tjInitDecompress();
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    int ss = 0, cs = 0;
    if (tjDecompressHeader3(tj, data, jpeg.size(), &d.w, &d.h, &ss, &cs) == 0) {
        d.px.resize(std::size_t(d.w) * d.h * 3);
        if (tjDecompress2(tj, data, jpeg.size(), d.px.data(), d.w, 0, d.h, TJPF_RGB, 0) != 0)
            d.px.clear();
    }
    tjDestroy(tj);
    return d;
}

// PSNR in dB over the rows and columns both pictures have (99: identical there).
double psnr(const Rgb& a, const Rgb& b) {
    const int w = std::min(a.w, b.w), h = std::min(a.h, b.h);
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i) {
            const double d =
                double(a.px[std::size_t(y) * a.w * 3 + i]) - b.px[std::size_t(y) * b.w * 3 + i];
            sum += d * d;
        }
    if (sum == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / (double(w) * h * 3)));
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A TurboJPEG transform of the whole picture (jpegtran -rotate 90 with -trim or -perfect);
// empty when it refuses.
QByteArray transform(const QByteArray& jpeg, int options) {
    tjhandle tj = tjInitTransform();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjtransform t{};
    t.op = TJXOP_ROT90;
    t.options = options;
    QByteArray result;
    if (tjTransform(tj, reinterpret_cast<const unsigned char*>(jpeg.constData()), jpeg.size(), 1,
                    &out, &size, &t, 0) == 0)
        result = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(tj);
    return result;
}

struct Outcome {
    int refusedAt = 0; // the turn refused, counted from 1; 0 when none was
    double ratio = 0;  // size after one turn / size before
    int w = 0, h = 0;  // after four turns
    double psnr = 0;   // after four turns against the photo as shot
};

template <typename Turn> Outcome fourTurns(const QByteArray& original, const Rgb& shot, Turn turn) {
    Outcome o;
    QByteArray now = original;
    for (int t = 0; t < 4; ++t) {
        now = turn(now);
        if (now.isEmpty()) {
            o.refusedAt = t + 1;
            return o;
        }
        if (t == 0)
            o.ratio = double(now.size()) / double(original.size());
    }
    const Rgb back = decode(now);
    o.w = back.w;
    o.h = back.h;
    o.psnr = psnr(shot, back);
    return o;
}

std::string cell(const Outcome& o, int w, int h) {
    char buf[96];
    if (o.refusedAt == 1)
        return "rifiutata";
    if (o.refusedAt > 1) {
        std::snprintf(buf, sizeof buf, "x%.3f, rifiutata al giro %d", o.ratio, o.refusedAt);
        return buf;
    }
    if (o.w != w || o.h != h)
        std::snprintf(buf, sizeof buf, "x%.3f, %dx%d (tagliata), %.1f dB", o.ratio, o.w, o.h,
                      o.psnr);
    else
        std::snprintf(buf, sizeof buf, "x%.3f, %.1f dB", o.ratio, o.psnr);
    return buf;
}

void table(const char* only) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{4000, 3000}, {3000, 4000}, {4032, 3024},
                          {4608, 3456}, {5472, 3648}, {1600, 1200}};
    const struct {
        int subsamp;
        const char* name;
    } samplings[] = {{TJSAMP_420, "4:2:0"}, {TJSAMP_422, "4:2:2"}, {TJSAMP_444, "4:4:4"}};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.jpg"));
    const auto ruota = [&](const QByteArray& jpeg) {
        writeFile(path, jpeg);
        zsv::imaging::RuotaJpeg(path);
        return readFile(path);
    };
    std::printf("| foto | MB | una ricodifica a qualità %d | RuotaJpeg | -trim | -perfect |\n",
                kQuality);
    std::printf("|---|---|---|---|---|---|\n");
    for (const Size s : sizes) {
        if (only && (std::to_string(s.w) + "x" + std::to_string(s.h)) != only)
            continue;
        const std::vector<unsigned char> pixels = cameraPixels(s.w, s.h);
        for (const auto& samp : samplings)
            for (const bool progressive : {false, true}) {
                const QByteArray original = encode(pixels, s.w, s.h, samp.subsamp, progressive);
                const Rgb shot = decode(original);
                const double reencode =
                    psnr(shot, decode(encode(shot.px, s.w, s.h, samp.subsamp, progressive)));
                const Outcome ours = fourTurns(original, shot, ruota);
                const int prog = progressive ? TJXOPT_PROGRESSIVE : 0;
                const Outcome trim = fourTurns(original, shot, [&](const QByteArray& j) {
                    return transform(j, TJXOPT_TRIM | prog);
                });
                const Outcome perfect = fourTurns(original, shot, [&](const QByteArray& j) {
                    return transform(j, TJXOPT_PERFECT | prog);
                });
                std::printf("| %dx%d %s %s | %.2f | %.1f dB | %s | %s | %s |\n", s.w, s.h,
                            samp.name, progressive ? "progr." : "base", original.size() / 1e6,
                            reencode, cell(ours, s.w, s.h).c_str(), cell(trim, s.w, s.h).c_str(),
                            cell(perfect, s.w, s.h).c_str());
                std::fflush(stdout);
            }
    }
}

// The picture turned clockwise in memory, exactly.
Rgb turned(const Rgb& a) {
    Rgb t;
    t.w = a.h;
    t.h = a.w;
    t.px.resize(a.px.size());
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            for (int c = 0; c < 3; ++c)
                t.px[(std::size_t(x) * t.w + (a.h - 1 - y)) * 3 + c] =
                    a.px[(std::size_t(y) * a.w + x) * 3 + c];
    return t;
}

// PSNR after each of four turns by RuotaJpeg against the photo as shot, turned exactly.
void eachTurn(int w, int h, int subsamp) {
    const QByteArray original = encode(cameraPixels(w, h), w, h, subsamp, false);
    Rgb shot = decode(original);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.jpg"));
    writeFile(path, original);
    for (int t = 1; t <= 4; ++t) {
        zsv::imaging::RuotaJpeg(path);
        const QByteArray now = readFile(path);
        shot = turned(shot);
        std::printf("giro %d: %dx%d, x%.3f, %.1f dB\n", t, shot.w, shot.h,
                    double(now.size()) / original.size(), psnr(shot, decode(now)));
    }
}

// ---- Time of one turn -------------------------------------------------------------------------

void turn20mp(benchmark::State& state, int h) {
    const int w = 5472;
    const QByteArray original = encode(cameraPixels(w, h), w, h, TJSAMP_420, false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.jpg"));
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(path, original);
        state.ResumeTiming();
        zsv::imaging::RuotaJpeg(path);
    }
    state.counters["MB"] = double(original.size()) / 1e6;
}
void BM_Turn20MpReencode(benchmark::State& state) {
    turn20mp(state, 3640);
}
void BM_Turn20MpBlockMove(benchmark::State& state) {
    turn20mp(state, 3648);
}
BENCHMARK(BM_Turn20MpReencode)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_Turn20MpBlockMove)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], "--table") == 0) {
        table(argc == 3 ? argv[2] : nullptr);
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "--each-turn") == 0) {
        eachTurn(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
