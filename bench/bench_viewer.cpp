// The full-size viewer as a user feels it: from opening a photo to the first picture on screen and
// to the fitted full-quality picture, for a 12 MP baseline and an 18 MP progressive photo; and the
// next photo with the arrow once it was decoded ahead.  Photos are generated at run time.
//
//   bench_viewer [gbench flags]     (offscreen; the viewer at its design size, 784 x 561)
#include "imaging/Thumbnail.h"
#include "platform/MessageManager.h"
#include "ui/DataModuleMedia.h"
#include "viewer/ChangeFotoMessage.h"
#include "viewer/FormFoto.h"
#include "viewer/ImageArea.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// A camera-like picture: smooth gradients with sensor-like noise, which is what makes a 12 MP
// photo weigh 4-5 MB.
QByteArray makePhoto(int w, int h, std::uint32_t seed, bool progressive) {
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
    if (tjCompress2(tj, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_420, 92,
                    progressive ? TJFLAG_PROGRESSIVE : 0) != 0)
        throw std::runtime_error(tjGetErrorStr2(tj));
    QByteArray jpeg(reinterpret_cast<const char*>(out), static_cast<qsizetype>(size));
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

struct Kind {
    const char* label;
    int w, h;
    bool progressive;
};
const Kind kKinds[] = {{"12 MP baseline", 4000, 3000, false},
                       {"18 MP progressive", 4896, 3672, true}};

constexpr int kPhotos = 6;

// Six photos of each kind, made once.
class Photos {
public:
    static Photos& get() {
        static Photos photos;
        return photos;
    }
    QString path(int kind, int i) const {
        return dir_.filePath(QStringLiteral("k%1_%2.jpg").arg(kind).arg(i));
    }

private:
    Photos() {
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < kPhotos; ++i) {
                QFile f(path(k, i));
                const QByteArray jpeg =
                    makePhoto(kKinds[k].w, kKinds[k].h, 10 * k + i, kKinds[k].progressive);
                if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size())
                    throw std::runtime_error("cannot write the photos");
            }
    }
    QTemporaryDir dir_;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool waitFull(TFormFoto& f) {
    if (f.ImmagineCompletaMostrata())
        return true;
    QSignalSpy spy(&f, &TFormFoto::ImmagineCompleta);
    return spy.wait(30000);
}

// Opening: a new viewer window, LoadImmagine and the first paint; then the event loop runs until
// the fitted full-quality picture is painted.  Arg 0/1: the kind; arg 2: 1 with the photo's
// thumbnail present (as the grid leaves it), 0 without.
void BM_ViewerOpen(benchmark::State& state) {
    const int kind = int(state.range(0));
    const bool withThumb = state.range(1) != 0;
    const QString photo = Photos::get().path(kind, 0);
    const QString thumb = zsv::imaging::GetFileMiniatura(photo);
    if (withThumb)
        zsv::imaging::CreaMiniatura(photo);
    else
        QFile::remove(thumb);
    std::vector<double> first, full;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        TFormFoto f;
        f.show();
        f.LoadImmagine(photo);
        f.repaint();
        first.push_back(t.nsecsElapsed() / 1e6);
        if (!waitFull(f))
            state.SkipWithError("no full picture");
        f.repaint();
        full.push_back(t.nsecsElapsed() / 1e6);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.counters["first_ms"] = median(first);
    state.counters["full_ms"] = median(full);
    state.SetLabel(std::string(kKinds[kind].label) +
                   (withThumb ? ", thumbnail present" : ", no thumbnail"));
}
BENCHMARK(BM_ViewerOpen)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The right arrow as the user clicks it: the request goes over the bus to a listener that plays
// the main window's part (LoadImmagine of the next photo, then its neighbours), and the window
// paints.  The next photo was decoded ahead while the current one was shown.
void BM_ViewerArrowNextDecodedAhead(benchmark::State& state) {
    const int kind = int(state.range(0));
    const bool ahead = state.range(1) != 0;
    const Photos& photos = Photos::get();
    for (int i = 0; i < kPhotos; ++i)
        QFile::remove(zsv::imaging::GetFileMiniatura(photos.path(kind, i)));
    TFormFoto f;
    f.show();
    int current = 0;
    const auto neighbours = [&](int i) {
        return QStringList{photos.path(kind, (i + kPhotos - 1) % kPhotos),
                           photos.path(kind, (i + 1) % kPhotos)};
    };
    const int id = TMessageManager::DefaultManager().SubscribeToMessage<TChangeFotoMessage>(
        std::function<void(QObject*, const TChangeFotoMessage&)>(
            [&](QObject* sender, const TChangeFotoMessage&) {
                auto* viewer = static_cast<TFormFoto*>(sender);
                current = (current + 1) % kPhotos;
                viewer->LoadImmagine(photos.path(kind, current));
                if (ahead)
                    viewer->PreparaVicine(neighbours(current));
            }));
    f.LoadImmagine(photos.path(kind, 0));
    if (ahead)
        f.PreparaVicine(neighbours(0));
    std::vector<double> shown;
    int hits = 0;
    for (auto _ : state) {
        // Settle: the photo shown is full and its neighbours are ready (or, without decoding
        // ahead, everything cached is forgotten by touching the files).
        waitFull(f);
        if (ahead) {
            const QString next = photos.path(kind, (current + 1) % kPhotos);
            if (!QTest::qWaitFor(
                    [&] { return f.Cache().Find(zsv::viewer::FileKey::of(next)) != nullptr; },
                    30000))
                state.SkipWithError("the next photo was not decoded ahead");
        } else {
            for (int i = 0; i < kPhotos; ++i) {
                QFile file(photos.path(kind, i));
                file.open(QIODevice::ReadWrite);
                file.setFileTime(
                    QDateTime::currentDateTime().addSecs(-10 * i - 100 * (int(shown.size()) + 1)),
                    QFileDevice::FileModificationTime);
            }
        }
        QElapsedTimer t;
        t.start();
        f.ImageArrowRightClick();
        f.repaint();
        shown.push_back(t.nsecsElapsed() / 1e6);
        hits += f.ImmagineCompletaMostrata() ? 1 : 0;
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    TMessageManager::DefaultManager().Unsubscribe<TChangeFotoMessage>(id);
    state.counters["shown_ms"] = median(shown);
    state.counters["full_at_once"] = hits;
    state.SetLabel(std::string(kKinds[kind].label) +
                   (ahead ? ", decoded ahead" : ", not decoded ahead (first picture only)"));
}
BENCHMARK(BM_ViewerArrowNextDecodedAhead)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TDataModuleMedia media;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
