// The viewer without waiting: first picture at once, the full one from a background decode,
// neighbours decoded ahead, zoom, and photos with flaws.
#include "imaging/ScaledDecode.h"
#include "imaging/Thumbnail.h"
#include "platform/Error.h"
#include "platform/MessageManager.h"
#include "support/Gate.h"
#include "support/ForgedJpeg.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "viewer/ChangeFotoMessage.h"
#include "viewer/FormFoto.h"
#include "viewer/ImageArea.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

constexpr int kWaitMs = 20000;

class ViewerLoading : public ::testing::Test {
protected:
    QString photo(const QString& name, QSize size) {
        const QString p = dir.filePath(name);
        writeQuadrantJpeg(p, size, 90);
        return p;
    }
    // A shown viewer, so that its areas have their real sizes.
    void show(TFormFoto& f) {
        f.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    }
    static QSize fitted(const TFormFoto& f) {
        return TImageArea::DimensioneVisualizzata(f.Image->PhotoSize(), f.Image->size());
    }
    // Waits for the full-quality picture of the photo shown.
    static bool waitFull(TFormFoto& f) {
        if (f.ImmagineCompletaMostrata())
            return true;
        QSignalSpy spy(&f, &TFormFoto::ImmagineCompleta);
        return spy.wait(kWaitMs);
    }
    QTemporaryDir dir;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The quadrant picture in CMYK, stored inverted as Adobe's encoders do.
QByteArray cmykJpeg(int w, int h) {
    std::vector<unsigned char> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &px[(std::size_t(y) * w + x) * 4];
            const bool top = y < h / 2, left = x < w / 2;
            // Inverted CMYK of red, green, blue, white; K = 255 (no black).
            const unsigned char c = top && left ? 255 : top ? 0 : left ? 0 : 255;
            const unsigned char m = top && left ? 0 : top ? 255 : left ? 0 : 255;
            const unsigned char ye = top && left ? 0 : top ? 0 : left ? 255 : 255;
            p[0] = c, p[1] = m, p[2] = ye, p[3] = 255;
        }
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, px.data(), w, 0, h, TJPF_CMYK, &out, &size, TJSAMP_444, 92, 0);
    QByteArray jpeg(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

// Tells, by its semaphore, when the last holder of what it belongs to has let it go.
struct Sentinel {
    std::shared_ptr<QSemaphore> freed = std::make_shared<QSemaphore>();
    ~Sentinel() { freed->release(); }
};

} // namespace

TEST_F(ViewerLoading, FirstPictureAtOnceThenTheFittedFullPicture) {
    const QString p = photo(QStringLiteral("a.jpg"), QSize(2000, 1500));
    TFormFoto f;
    show(f);
    f.LoadImmagine(p);
    // The 1/8-scale first picture, already on screen when LoadImmagine returns.
    EXPECT_EQ(f.Image->PhotoSize(), QSize(2000, 1500));
    EXPECT_EQ(f.Image->PictureSize(), QSize(250, 188));
    EXPECT_FALSE(f.ImmagineCompletaMostrata());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("a.jpg"));
    EXPECT_EQ(f.Image->DisplayRect().size(), fitted(f));

    ASSERT_TRUE(waitFull(f));
    EXPECT_EQ(f.Image->PictureSize(), fitted(f));
    EXPECT_EQ(colourAt(f.Image->Picture(), 0.25, 0.25), 'R');
    EXPECT_EQ(colourAt(f.Image->Picture(), 0.75, 0.25), 'G');
    EXPECT_EQ(colourAt(f.Image->Picture(), 0.25, 0.75), 'B');

    // A bigger window asks for a picture fitted to it.
    f.resize(1000, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Image->PictureSize() == fitted(f); }, kWaitMs));
}

TEST_F(ViewerLoading, AThumbnailNotOlderThanThePhotoIsTheFirstPicture) {
    const QString p = photo(QStringLiteral("b.jpg"), QSize(2000, 1500));
    zsv::imaging::CreaMiniatura(p);
    const QString thumb = zsv::imaging::GetFileMiniatura(p);
    {
        TFormFoto f;
        show(f);
        f.LoadImmagine(p);
        EXPECT_EQ(f.Image->PictureSize(), QSize(160, 120));
        EXPECT_TRUE(waitFull(f));
    }
    // Older than the photo: not trusted for the first picture.
    QFile t(thumb);
    ASSERT_TRUE(t.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        t.setFileTime(QFileInfo(p).lastModified().addSecs(-60), QFileDevice::FileModificationTime));
    t.close();
    TFormFoto f;
    show(f);
    f.LoadImmagine(p);
    EXPECT_EQ(f.Image->PictureSize(), QSize(250, 188));
    EXPECT_TRUE(waitFull(f));
}

TEST_F(ViewerLoading, NeighboursDecodedAheadShowAtOnce) {
    const QString a = photo(QStringLiteral("a.jpg"), QSize(1600, 1200));
    const QString b = photo(QStringLiteral("b.jpg"), QSize(1200, 1600));
    const QString c = photo(QStringLiteral("c.jpg"), QSize(2000, 1000));
    // As the main window opens it: photo and neighbours handed over, then the window shown.
    TFormFoto f;
    QSignalSpy ahead(&f, &TFormFoto::VicinaPronta);
    f.LoadImmagine(b);
    f.PreparaVicine({a, c});
    show(f);
    ASSERT_TRUE(waitFull(f));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ahead.count() >= 2; }, kWaitMs));
    QStringList ready;
    for (const auto& args : ahead)
        ready << args.at(0).toString();
    ready.sort();
    EXPECT_EQ(ready, (QStringList{a, c}));

    // The next photo: its full picture is there before LoadImmagine returns.
    QSignalSpy full(&f, &TFormFoto::ImmagineCompleta);
    f.LoadImmagine(c);
    EXPECT_TRUE(f.ImmagineCompletaMostrata());
    EXPECT_EQ(full.count(), 1);
    EXPECT_EQ(f.Image->PhotoSize(), QSize(2000, 1000));
    EXPECT_EQ(f.Image->PictureSize(), fitted(f));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("c.jpg"));

    // A neighbour changed on disk since it was decoded is decoded again.
    writeQuadrantJpeg(a, QSize(800, 600), 90);
    f.LoadImmagine(a);
    EXPECT_FALSE(f.ImmagineCompletaMostrata());
    EXPECT_EQ(f.Image->PhotoSize(), QSize(800, 600));
    EXPECT_TRUE(waitFull(f));
}

TEST_F(ViewerLoading, TheListShownInTurnIsDecodedAhead) {
    const QStringList files{photo(QStringLiteral("1.jpg"), QSize(1600, 1200)),
                            photo(QStringLiteral("2.jpg"), QSize(1600, 1200)),
                            photo(QStringLiteral("3.jpg"), QSize(1600, 1200))};
    TFormFoto f;
    show(f);
    QSignalSpy ahead(&f, &TFormFoto::VicinaPronta);
    f.LoadImmagini(&files);
    f.TimerSkip.stop();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& args : ahead)
                if (args.at(0).toString() == files[1])
                    return true;
            return false;
        },
        kWaitMs));
    f.TimerSkipTimer();
    EXPECT_EQ(f.windowTitle(), QStringLiteral("2.jpg"));
    EXPECT_TRUE(f.ImmagineCompletaMostrata());
}

TEST_F(ViewerLoading, ZoomKeysWheelDoubleClickAndDrag) {
    const QString p = photo(QStringLiteral("z.jpg"), QSize(4000, 3000));
    TFormFoto f;
    show(f);
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.LoadImmagine(p);
    ASSERT_TRUE(waitFull(f));
    const double fit = f.Image->Scala();
    ASSERT_LT(fit, 0.25);

    // 1: one photo pixel a screen pixel, decoded at full size once.
    QTest::keyClick(&f, Qt::Key_1);
    EXPECT_TRUE(f.Image->Ingrandita());
    EXPECT_DOUBLE_EQ(f.Image->Scala(), 1.0);
    EXPECT_EQ(f.Image->DisplayRect().size(), QSize(4000, 3000));
    ASSERT_TRUE(waitFull(f));
    EXPECT_EQ(f.Image->PictureSize(), QSize(4000, 3000));

    // 0: fitted again, with its exactly fitted picture.
    QTest::keyClick(&f, Qt::Key_0);
    EXPECT_FALSE(f.Image->Ingrandita());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Image->PictureSize() == fitted(f); }, kWaitMs));

    // +: a step in, decoded at the DCT scale that covers it, not the whole photo.
    QTest::keyClick(&f, Qt::Key_Plus);
    EXPECT_NEAR(f.Image->Scala(), fit * 1.25, 1e-9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Image->PictureSize().width() > fitted(f).width(); },
                                kWaitMs));
    const int needed = int(std::ceil(4000 * fit * 1.25));
    EXPECT_GE(f.Image->PictureSize().width(), needed);
    EXPECT_EQ(f.Image->PictureSize(),
              zsv::imaging::DimensioneDecodifica({4000, 3000}, {needed, 1}));
    EXPECT_LT(f.Image->PictureSize().width(), 4000);
    // -: back to fitted.
    QTest::keyClick(&f, Qt::Key_Minus);
    EXPECT_FALSE(f.Image->Ingrandita());

    // The wheel zooms around the pointer: the photo point under it stays.
    const QPointF at(200, 150);
    const auto photoPointAt = [&](QPointF screen) {
        const QRectF r = f.Image->DisplayRect();
        return QPointF((screen.x() - r.x()) / f.Image->Scala(),
                       (screen.y() - r.y()) / f.Image->Scala());
    };
    const QPointF before = photoPointAt(at);
    QWheelEvent wheel(at, f.Image->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.Image, &wheel);
    EXPECT_NEAR(f.Image->Scala(), fit * 1.25 * 1.25, 1e-9);
    const QPointF after = photoPointAt(at);
    EXPECT_NEAR(after.x(), before.x(), 8);
    EXPECT_NEAR(after.y(), before.y(), 8);

    // A double click: 1:1 at the pointer; a second one fits again.
    const QPoint dbl(300, 200);
    const QPointF under = photoPointAt(dbl);
    QTest::mouseDClick(f.Image, Qt::LeftButton, {}, dbl);
    EXPECT_DOUBLE_EQ(f.Image->Scala(), 1.0);
    EXPECT_NEAR(photoPointAt(dbl).x(), under.x(), 8);
    EXPECT_NEAR(photoPointAt(dbl).y(), under.y(), 8);

    // Dragging pans by as much as the pointer moves.
    const QRect r0 = f.Image->DisplayRect();
    QTest::mousePress(f.Image, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseMove(f.Image, QPoint(260, 170));
    QTest::mouseRelease(f.Image, Qt::LeftButton, {}, QPoint(260, 170));
    EXPECT_EQ(f.Image->DisplayRect().topLeft(), r0.topLeft() + QPoint(-40, -30));

    QTest::mouseDClick(f.Image, Qt::LeftButton, {}, dbl);
    EXPECT_FALSE(f.Image->Ingrandita());
}

TEST_F(ViewerLoading, LeftAndRightKeysAskForThePreviousAndNextPhoto) {
    const QString p = photo(QStringLiteral("k.jpg"), QSize(400, 300));
    TFormFoto f;
    show(f);
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    f.LoadImmagine(p);
    std::vector<int> asked;
    const int id = TMessageManager::DefaultManager().SubscribeToMessage<TChangeFotoMessage>(
        std::function<void(QObject*, const TChangeFotoMessage&)>(
            [&](QObject* sender, const TChangeFotoMessage& m) {
                EXPECT_EQ(sender, &f);
                asked.push_back(m.Value());
            }));
    QTest::keyClick(&f, Qt::Key_Left);
    QTest::keyClick(&f, Qt::Key_Right);
    TMessageManager::DefaultManager().Unsubscribe<TChangeFotoMessage>(id);
    EXPECT_EQ(asked, (std::vector<int>{33, 34}));
}

TEST_F(ViewerLoading, FlawedPhotosOpenBrokenOnesGiveTheMessage) {
    // A partial upload: the tail of the scan is missing.
    const QString whole = photo(QStringLiteral("whole.jpg"), QSize(1600, 1200));
    const QByteArray bytes = readAll(whole);
    const QString cut = dir.filePath(QStringLiteral("cut.jpg"));
    writeAll(cut, bytes.left(bytes.size() * 2 / 3));
    TFormFoto f;
    show(f);
    f.LoadImmagine(cut);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("cut.jpg"));
    ASSERT_TRUE(waitFull(f));
    EXPECT_EQ(colourAt(f.Image->Picture(), 0.25, 0.25), 'R');
    // Where the data stops the rows are grey, as libjpeg leaves them.
    const QColor bottom = f.Image->Picture().pixelColor(f.Image->PictureSize().width() / 4,
                                                        f.Image->PictureSize().height() - 3);
    EXPECT_NEAR(bottom.red(), 128, 16);
    EXPECT_NEAR(bottom.blue(), 128, 16);

    // Stray bytes before a marker: shown whole.
    QByteArray stray = bytes;
    stray.insert(stray.indexOf(QByteArrayLiteral("\xFF\xDA")), QByteArrayLiteral("\x12\x34\x56"));
    const QString strayPath = dir.filePath(QStringLiteral("stray.jpg"));
    writeAll(strayPath, stray);
    f.LoadImmagine(strayPath);
    ASSERT_TRUE(waitFull(f));
    EXPECT_EQ(colourAt(f.Image->Picture(), 0.25, 0.25), 'R');
    EXPECT_EQ(colourAt(f.Image->Picture(), 0.75, 0.75), 'W');
    EXPECT_EQ(f.windowTitle(), QStringLiteral("stray.jpg"));

    // Files that do not decode at all: the designed error text, shown by the window in place of
    // the photo (which is not the one before it).
    const QString notJpeg = dir.filePath(QStringLiteral("rotta.jpg"));
    writeAll(notJpeg, bytes.left(300));
    ASSERT_NO_THROW(f.LoadImmagine(notJpeg));
    EXPECT_EQ(f.Image->Messaggio(), QStringLiteral("File %1 non valido come JPEG").arg(notJpeg));
    EXPECT_TRUE(f.Image->Picture().isNull());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("rotta.jpg"));
    // A window not shown yet (being opened on it) gets the designed error.
    TFormFoto nuova;
    try {
        nuova.LoadImmagine(notJpeg);
        ADD_FAILURE() << "no error";
    } catch (const zsv::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("File %1 non valido come JPEG").arg(notJpeg));
    }
}

TEST_F(ViewerLoading, FifoNamedLikeAPhotoFailsAtOnce) {
    const QString fifo = dir.filePath(QStringLiteral("pipe.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Should the open block, a writer after 20 s lets it go on so the test can fail instead.
    std::promise<void> done;
    std::thread watchdog([&, finished = done.get_future()] {
        if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            const int w = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                ::close(w);
        }
    });
    TFormFoto f;
    QString message;
    try {
        f.LoadImmagine(fifo);
    } catch (const zsv::Error& e) {
        message = e.message();
    }
    done.set_value();
    watchdog.join();
    EXPECT_EQ(message, QStringLiteral("Impossibile leggere il file %1").arg(fifo));
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Foto"));
}

TEST_F(ViewerLoading, CmykPhotoIsShown) {
    const QString p = dir.filePath(QStringLiteral("cmyk.jpg"));
    writeAll(p, cmykJpeg(1200, 900));
    TFormFoto f;
    show(f);
    f.LoadImmagine(p);
    EXPECT_EQ(f.Image->PhotoSize(), QSize(1200, 900));
    EXPECT_EQ(colourAt(f.Image->Picture(), 0.25, 0.25), 'R');
    ASSERT_TRUE(waitFull(f));
    const QImage& img = f.Image->Picture();
    EXPECT_EQ(colourAt(img, 0.25, 0.25), 'R');
    EXPECT_EQ(colourAt(img, 0.75, 0.25), 'G');
    EXPECT_EQ(colourAt(img, 0.25, 0.75), 'B');
    EXPECT_EQ(colourAt(img, 0.75, 0.75), 'W');
}

TEST_F(ViewerLoading, ClosingWhileDecodesRunNeitherHangsNorCrashes) {
    const QString a = photo(QStringLiteral("a.jpg"), QSize(4000, 3000));
    const QString b = photo(QStringLiteral("b.jpg"), QSize(4000, 3000));
    const QString c = photo(QStringLiteral("c.jpg"), QSize(4000, 3000));
    RecordingDialogs boxes;
    for (int round = 0; round < 3; ++round) {
        auto* f = new TFormFoto;
        QPointer<TFormFoto> guard(f);
        f->show();
        f->LoadImmagine(b);
        f->PreparaVicine({a, c});
        QTest::keyClick(f, Qt::Key_1); // a full-size decode too
        delete f;
        EXPECT_TRUE(guard.isNull());
        // Results still queued for the deleted window go nowhere.
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(boxes.texts().isEmpty());
}

TEST_F(ViewerLoading, ForgedProgressiveFilesAreRefusedOnTheWindowAndInTheBackground) {
    const QString forged = dir.filePath(QStringLiteral("forged.jpg"));
    writeAll(forged, testsupport::forgedProgressive(16384, 16384));
    const QString expected = QStringLiteral("File %1 non valido come JPEG").arg(forged);
    // The first picture, on the window thread, and the size from the header.
    TFormFoto f;
    QString message;
    try {
        f.LoadImmagine(forged);
    } catch (const zsv::Error& e) {
        message = e.message();
    }
    EXPECT_EQ(message, expected);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Foto"));
    // A thumbnail newer than it does not let it through either: its size is checked first.
    QDir().mkdir(dir.filePath(QStringLiteral("miniature")));
    writeQuadrantJpeg(zsv::imaging::GetFileMiniatura(forged), QSize(160, 120));
    message.clear();
    try {
        f.LoadImmagine(forged);
    } catch (const zsv::Error& e) {
        message = e.message();
    }
    EXPECT_EQ(message, expected);

    // The background decodes, fitted and zoomed.
    zsv::viewer::PhotoLoader loader;
    QSignalSpy failed(&loader, &zsv::viewer::PhotoLoader::Failed);
    loader.Request({forged, QSize(800, 600), 0, false});
    loader.Request({forged, QSize(800, 600), 1.0, false});
    while (failed.size() < 2)
        ASSERT_TRUE(failed.wait(kWaitMs));
    for (const QList<QVariant>& call : failed)
        EXPECT_EQ(call.at(2).toString(), expected);
}

TEST_F(ViewerLoading, ADecodeInProgressIsAbandonedWhenItsStopIsRaised) {
    const QString p = photo(QStringLiteral("big.jpg"), QSize(4000, 3000));
    for (const double zoom : {0.0, 1.0}) {
        zsv::imaging::DecodeStop stop;
        int checks = 0;
        stop.onCheck = [&] {
            if (++checks == 3)
                stop.request(); // as the loader's destructor does, from the window thread
        };
        QString message;
        try {
            zsv::viewer::PhotoLoader::Decode({p, QSize(4000, 3000), zoom, false}, &stop);
        } catch (const zsv::Error& e) {
            message = e.message();
        }
        EXPECT_EQ(message, QStringLiteral("Lettura di %1 interrotta").arg(p)) << zoom;
        EXPECT_EQ(checks, 3) << zoom;
    }
}

TEST_F(ViewerLoading, TheShownPhotoGoesBeforeTheOnesAheadAndAnAheadOneNotStartedIsDropped) {
    const QString p = photo(QStringLiteral("q.jpg"), QSize(1600, 1200));
    const QSize area(400, 300);
    zsv::viewer::PhotoLoader loader(nullptr, 1);
    // The first decode holds the one thread at its first look at the stop flag.
    auto gate = std::make_shared<Gate>(std::chrono::milliseconds(kWaitMs));
    auto first = std::make_shared<std::atomic<bool>>(true);
    loader.SetDecodeCheck([gate, first] {
        if (first->exchange(false))
            gate->wait();
    });
    QList<std::pair<QString, quint64>> ends; // in the order they came
    QObject::connect(&loader, &zsv::viewer::PhotoLoader::Decoded,
                     [&](quint64 t, const zsv::viewer::DecodedPhoto& photo) {
                         EXPECT_EQ(photo.picture.size(), area) << t;
                         ends.append({QStringLiteral("decoded"), t});
                     });
    QObject::connect(&loader, &zsv::viewer::PhotoLoader::Failed,
                     [&](quint64 t, const QString&, const QString& message) {
                         ADD_FAILURE() << message.toStdString();
                         ends.append({QStringLiteral("failed"), t});
                     });
    QObject::connect(&loader, &zsv::viewer::PhotoLoader::Dropped,
                     [&](quint64 t, const QString& path) {
                         EXPECT_EQ(path, p);
                         ends.append({QStringLiteral("dropped"), t});
                     });
    const quint64 running = loader.Request({p, area, 0, true});
    ASSERT_TRUE(gate->waitReached());
    const quint64 aheadDropped = loader.Request({p, area, 0, true});
    const quint64 ahead = loader.Request({p, area, 0, true});
    const quint64 shown = loader.Request({p, area, 0, false});
    loader.Cancel(running);      // decoding ahead, but running: goes on to its end
    loader.Cancel(aheadDropped); // decoding ahead, not started: dropped
    loader.Cancel(shown);        // the photo shown is never dropped
    gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends.size() >= 4; }, kWaitMs));
    QCoreApplication::processEvents();
    const QList<std::pair<QString, quint64>> expected{{QStringLiteral("decoded"), running},
                                                      {QStringLiteral("decoded"), shown},
                                                      {QStringLiteral("dropped"), aheadDropped},
                                                      {QStringLiteral("decoded"), ahead}};
    EXPECT_EQ(ends, expected);
}

TEST_F(ViewerLoading, ALoaderThatGoesWhileItsDecodeRunsLeavesItToBeAbandonedAlone) {
    const QString p = photo(QStringLiteral("g.jpg"), QSize(4000, 3000));
    auto gate = std::make_shared<Gate>(std::chrono::milliseconds(kWaitMs));
    auto checks = std::make_shared<std::atomic<int>>(0);
    auto sentinel = std::make_shared<Sentinel>();
    const std::shared_ptr<QSemaphore> freed = sentinel->freed;
    auto loader = std::make_unique<zsv::viewer::PhotoLoader>(nullptr, 1);
    // The decode is held at its first look at the stop flag; the check (and the sentinel with
    // it) is let go when the last holder of the loader's shared state does.
    loader->SetDecodeCheck([gate, checks, sentinel = std::move(sentinel)] {
        if (++*checks == 1)
            gate->wait();
    });
    loader->Request({p, QSize(4000, 3000), 1.0, false});
    ASSERT_TRUE(gate->waitReached());

    // The decode is let go only once the loader has gone, or after kWaitMs if its destruction
    // waited for it.
    std::promise<void> gone;
    std::atomic<bool> releasedFirst{false};
    std::thread opener([&, goneYet = gone.get_future()] {
        if (goneYet.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready)
            releasedFirst = true;
        gate->release();
    });
    loader.reset();
    gone.set_value();
    opener.join();
    EXPECT_FALSE(releasedFirst);

    // The job ends on its own and lets go of what it held; at its next look it found the stop
    // the loader raised as it went, so the decode went no further.
    ASSERT_TRUE(freed->tryAcquire(1, kWaitMs));
    EXPECT_EQ(checks->load(), 1);
    // Its outcome was handed to nobody: nothing is left to deliver.
    QCoreApplication::processEvents();
}
