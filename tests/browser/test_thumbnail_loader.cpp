#include "RighePannello.h"
#include "browser/PanelDelegate.h"
#include "browser/PhotoGridModel.h"
#include "browser/ThumbnailLoader.h"
#include "imaging/PhotoFile.h"
#include "imaging/Rotation.h"
#include "imaging/Thumbnail.h"
#include "platform/PageBuffer.h"
#include "support/Installation.h"
#include "support/QtPrint.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>

using namespace testsupport;

namespace {

// Records, on the workers, the photos jobs worked on; the first job can be held until released.
class Registro {
public:
    explicit Registro(bool trattieniPrimo = false) : trattieni_(trattieniPrimo) {}
    ~Registro() { rilascia(); }
    void operator()(const QString& foto) {
        bool attendi = false;
        {
            std::lock_guard lock(m_);
            ordine_ << QFileInfo(foto).fileName();
            if (inCorso_.contains(foto))
                doppi_ << foto;
            inCorso_.insert(foto);
            attendi = trattieni_ && ordine_.size() == 1;
        }
        if (attendi) {
            partito_.release();
            via_.acquire();
        }
        std::lock_guard lock(m_);
        inCorso_.remove(foto);
    }
    std::function<void(const QString&)> funzione() {
        return [this](const QString& f) { (*this)(f); };
    }
    // Blocks until the held first job has started.
    void attendiPrimo() { partito_.acquire(); }
    void rilascia() {
        std::lock_guard lock(m_);
        if (trattieni_) {
            trattieni_ = false;
            via_.release();
        }
    }
    QStringList ordine() const {
        std::lock_guard lock(m_);
        return ordine_;
    }
    QStringList doppi() const {
        std::lock_guard lock(m_);
        return doppi_;
    }

private:
    mutable std::mutex m_;
    QStringList ordine_;
    QStringList doppi_;
    QSet<QString> inCorso_;
    bool trattieni_;
    QSemaphore via_;
    QSemaphore partito_;
};

// Tells, by its semaphore, when the last holder of what it belongs to has let it go.
struct Sentinella {
    std::shared_ptr<QSemaphore> libera = std::make_shared<QSemaphore>();
    ~Sentinella() { libera->release(); }
};

// Waits, on the event loop, until the loader has delivered every photo asked for in this
// generation.
bool attendiCompletate(TThumbnailLoader& loader) {
    QSignalSpy spy(&loader, &TThumbnailLoader::Avanzamento);
    while (loader.Completate() < loader.Richieste())
        if (!spy.wait(20000))
            return false;
    return true;
}

// Waits for n deliveries of a picture or failure.
bool attendiPronte(QSignalSpy& spy, int n) {
    while (spy.size() < n)
        if (!spy.wait(20000))
            return false;
    return true;
}

class Foto : public ::testing::Test {
protected:
    QString crea(const QString& nome, QSize size = QSize(320, 240)) {
        const QString path = dir.filePath(nome);
        writeQuadrantJpeg(path, size, 85);
        return path;
    }
    QString miniatura(const QString& foto) const { return zsv::imaging::GetFileMiniatura(foto); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(Foto, OnScreenRowsFirstThenThePageThenTheNextPageInRequestOrder) {
    QStringList pagina, vicina;
    for (int i = 0; i < 10; ++i)
        pagina << crea(QStringLiteral("p%1.jpg").arg(i));
    for (int i = 0; i < 2; ++i)
        vicina << crea(QStringLiteral("n%1.jpg").arg(i));
    Registro registro(true);
    TOpzioniMiniature opzioni;
    opzioni.Thread = 1;
    opzioni.AlLavoro = registro.funzione();
    TThumbnailLoader loader(opzioni);
    QSignalSpy pronte(&loader, &TThumbnailLoader::MiniaturaPronta);
    // The first job is held while the rest is asked for in the wrong order: neighbours first,
    // then the page, then the rows on screen (which were asked as page rows already).
    loader.Richiedi(vicina[0], TPrioritaMiniatura::PaginaVicina);
    registro.attendiPrimo();
    loader.Richiedi(vicina[1], TPrioritaMiniatura::PaginaVicina);
    for (const QString& f : pagina)
        loader.Richiedi(f, TPrioritaMiniatura::Pagina);
    loader.Richiedi(pagina[7], TPrioritaMiniatura::Visibile);
    loader.Richiedi(pagina[6], TPrioritaMiniatura::Visibile);
    EXPECT_EQ(loader.Richieste(), 10); // neighbours do not count for the page
    registro.rilascia();
    ASSERT_TRUE(attendiPronte(pronte, 12));
    EXPECT_EQ(registro.ordine(),
              (QStringList{"n0.jpg", "p6.jpg", "p7.jpg", "p0.jpg", "p1.jpg", "p2.jpg", "p3.jpg",
                           "p4.jpg", "p5.jpg", "p8.jpg", "p9.jpg", "n1.jpg"}));
    for (const QString& f : pagina + vicina) {
        const TThumbnailLoader::Vista v = loader.Miniatura(f);
        EXPECT_EQ(v.Esito, TThumbnailLoader::Stato::Pronta) << f.toStdString();
        EXPECT_EQ(v.Immagine.size(), QSize(160, 120)) << f.toStdString();
        EXPECT_EQ(colourAt(v.Immagine, 0.25, 0.25), 'R') << f.toStdString();
        EXPECT_TRUE(QFile::exists(miniatura(f))) << f.toStdString();
    }
    EXPECT_EQ(loader.Completate(), 10);
}

TEST_F(Foto, ANewGenerationDropsTheQueuedWorkAndDiscardsTheRunningJob) {
    QStringList vecchie, nuove;
    for (int i = 0; i < 8; ++i)
        vecchie << crea(QStringLiteral("a%1.jpg").arg(i));
    for (int i = 0; i < 3; ++i)
        nuove << crea(QStringLiteral("b%1.jpg").arg(i));
    Registro registro(true);
    TOpzioniMiniature opzioni;
    opzioni.Thread = 1;
    opzioni.AlLavoro = registro.funzione();
    TThumbnailLoader loader(opzioni);
    QSignalSpy pronte(&loader, &TThumbnailLoader::MiniaturaPronta);
    loader.Richiedi(vecchie[0], TPrioritaMiniatura::Pagina);
    registro.attendiPrimo();
    for (const QString& f : vecchie)
        loader.Richiedi(f, TPrioritaMiniatura::Pagina);
    loader.NuovaGenerazione();
    EXPECT_EQ(loader.Richieste(), 0);
    for (const QString& f : nuove)
        loader.Richiedi(f, TPrioritaMiniatura::Pagina);
    registro.rilascia();
    ASSERT_TRUE(attendiCompletate(loader));
    EXPECT_EQ(registro.ordine(), (QStringList{"a0.jpg", "b0.jpg", "b1.jpg", "b2.jpg"}));
    EXPECT_EQ(pronte.size(), 3);
    // The held job of the old page was not taken into the cache; the rest never ran.
    EXPECT_EQ(loader.Cache().Conta(), 3);
    for (const QString& f : vecchie)
        EXPECT_FALSE(loader.Cache().Contiene(f)) << f.toStdString();
    for (int i = 1; i < vecchie.size(); ++i)
        EXPECT_FALSE(QFile::exists(miniatura(vecchie[i]))) << vecchie[i].toStdString();
}

TEST_F(Foto, APhotoAskedAgainWhileAnOldJobRunsIsNeverWorkedOnTwiceAtOnce) {
    const QString foto = crea(QStringLiteral("x.jpg"));
    Registro registro(true);
    TOpzioniMiniature opzioni;
    opzioni.Thread = 2;
    opzioni.AlLavoro = registro.funzione();
    TThumbnailLoader loader(opzioni);
    loader.Richiedi(foto, TPrioritaMiniatura::Visibile);
    registro.attendiPrimo();
    for (int i = 0; i < 3; ++i) {
        loader.NuovaGenerazione();
        loader.Richiedi(foto, TPrioritaMiniatura::Visibile);
    }
    registro.rilascia();
    ASSERT_TRUE(attendiCompletate(loader));
    EXPECT_TRUE(registro.doppi().isEmpty());
    // The old job, then one check for the newest generation.
    EXPECT_EQ(registro.ordine(), (QStringList{"x.jpg", "x.jpg"}));
    EXPECT_EQ(loader.Miniatura(foto).Esito, TThumbnailLoader::Stato::Pronta);
}

TEST_F(Foto, TheCacheFollowsARotationADeleteAndFilesReplacedBehindItsBack) {
    const QString foto = crea(QStringLiteral("r.jpg"), QSize(400, 300));
    TThumbnailLoader loader;
    const auto ricarica = [&] {
        loader.NuovaGenerazione();
        loader.Richiedi(foto, TPrioritaMiniatura::Visibile);
        return attendiCompletate(loader);
    };
    ASSERT_TRUE(ricarica());
    TThumbnailLoader::Vista v = loader.Miniatura(foto);
    ASSERT_EQ(v.Esito, TThumbnailLoader::Stato::Pronta);
    EXPECT_EQ(v.Immagine.size(), QSize(160, 120));
    EXPECT_EQ(colourAt(v.Immagine, 0.1, 0.1), 'R');

    // Rotation as the photo action does it: the photo, then its thumbnail.
    zsv::imaging::RuotaJpeg(foto);
    zsv::imaging::RuotaJpeg(miniatura(foto));
    ASSERT_TRUE(ricarica());
    v = loader.Miniatura(foto);
    ASSERT_EQ(v.Esito, TThumbnailLoader::Stato::Pronta);
    EXPECT_EQ(v.Immagine.size(), QSize(120, 160));  // the thumbnail itself was turned
    EXPECT_EQ(colourAt(v.Immagine, 0.1, 0.1), 'B'); // bottom-left came to the top-left

    // Another program rewrites the thumbnail: it shows at the next check.
    {
        QImage verde(180, 120, QImage::Format_RGB32);
        verde.fill(Qt::green);
        ASSERT_TRUE(verde.save(miniatura(foto), "jpeg"));
    }
    ASSERT_TRUE(ricarica());
    v = loader.Miniatura(foto);
    EXPECT_EQ(v.Immagine.size(), QSize(180, 120));
    EXPECT_EQ(colourAt(v.Immagine, 0.5, 0.5), 'G');

    // The photo replaced by a wider one and its thumbnail gone: made again from the new photo.
    QFile::remove(foto);
    QFile::remove(miniatura(foto));
    crea(QStringLiteral("r.jpg"), QSize(600, 200));
    ASSERT_TRUE(ricarica());
    v = loader.Miniatura(foto);
    EXPECT_EQ(v.Immagine.size(), QSize(180, 60));

    // Deleted as the delete action does it: photo and thumbnail.
    QFile::remove(foto);
    QFile::remove(miniatura(foto));
    ASSERT_TRUE(ricarica());
    EXPECT_EQ(loader.Miniatura(foto).Esito, TThumbnailLoader::Stato::Fallita);
}

TEST_F(Foto, AChangeShowsWithoutANewPageOnceTheCheckIsOld) {
    const QString foto = crea(QStringLiteral("v.jpg"));
    TOpzioniMiniature opzioni;
    opzioni.ValiditaMs = 0; // every paint asks for a check
    TThumbnailLoader loader(opzioni);
    QSignalSpy pronte(&loader, &TThumbnailLoader::MiniaturaPronta);
    loader.Richiedi(foto, TPrioritaMiniatura::Visibile);
    ASSERT_TRUE(attendiPronte(pronte, 1));
    QImage blu(180, 120, QImage::Format_RGB32);
    blu.fill(Qt::blue);
    ASSERT_TRUE(blu.save(miniatura(foto), "jpeg"));
    EXPECT_EQ(loader.Miniatura(foto).Esito,
              TThumbnailLoader::Stato::Pronta); // the old one meanwhile
    ASSERT_TRUE(attendiPronte(pronte, 2));
    EXPECT_EQ(colourAt(loader.Miniatura(foto).Immagine, 0.5, 0.5), 'B');
}

TEST_F(Foto, AFailedPhotoIsWorkedOnOncePerLoadNotAtEveryPaint) {
    const QString rotta = dir.filePath(QStringLiteral("rotta.jpg"));
    {
        QFile f(rotta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(500, 'x'));
    }
    const QString buona = crea(QStringLiteral("buona.jpg"));
    Registro registro;
    TOpzioniMiniature opzioni;
    opzioni.AlLavoro = registro.funzione();
    TThumbnailLoader loader(opzioni);

    zsv::PageBuffer buffer;
    riempiRighePannello(buffer, {QStringLiteral("A"), QStringLiteral("B")});
    const QStringList foto{rotta, buona};
    TPhotoGridModel model(buffer);
    TPanelDelegate delegate(
        buffer, [&](int row) { return foto.at(row); }, loader);
    QImage superficie(985, 128, QImage::Format_RGB32);
    const auto dipingi = [&](int row) {
        superficie.fill(Qt::black);
        QPainter p(&superficie);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 985, 128);
        option.palette = QApplication::palette();
        delegate.paint(&p, option, model.index(row));
    };
    for (int giro = 0; giro < 3; ++giro) {
        loader.NuovaGenerazione();
        for (int i = 0; i < 5; ++i) {
            dipingi(0);
            dipingi(1);
        }
        ASSERT_TRUE(attendiCompletate(loader));
        dipingi(0);
        // The placeholder of a thumbnail that could not be made, the same at every paint.
        EXPECT_EQ(superficie.pixelColor(30, 30), QColor(0xF6, 0xEC, 0xEC));
        dipingi(1);
        EXPECT_EQ(colourAt(superficie.copy(14, 4, 160, 120), 0.25, 0.25), 'R');
    }
    // Once per page load, whatever the number of paints; the good photo's files were as they
    // were, so later loads only looked at them.
    EXPECT_EQ(registro.ordine().count(QStringLiteral("rotta.jpg")), 3);
    EXPECT_EQ(registro.ordine().count(QStringLiteral("buona.jpg")), 1);
    EXPECT_FALSE(QFile::exists(miniatura(rotta)));
}

TEST_F(Foto, PaintShowsAPlaceholderUntilTheThumbnailArrivesAndThenNeedsNoFile) {
    const QString foto = crea(QStringLiteral("p.jpg"), QSize(400, 300));
    Registro registro(true);
    TOpzioniMiniature opzioni;
    opzioni.AlLavoro = registro.funzione();
    TThumbnailLoader loader(opzioni);
    zsv::PageBuffer buffer;
    riempiRighePannello(buffer, {QStringLiteral("A")});
    TPhotoGridModel model(buffer);
    TPanelDelegate delegate(
        buffer, [&](int) { return foto; }, loader);
    QImage superficie(985, 128, QImage::Format_RGB32);
    const auto dipingi = [&] {
        superficie.fill(Qt::black);
        QPainter p(&superficie);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 985, 128);
        option.palette = QApplication::palette();
        delegate.paint(&p, option, model.index(0));
    };
    QSignalSpy pronte(&loader, &TThumbnailLoader::MiniaturaPronta);
    dipingi(); // asks for it; the job is held
    registro.attendiPrimo();
    EXPECT_EQ(superficie.pixelColor(30, 30), QColor(0xF2, 0xF2, 0xF2));
    registro.rilascia();
    ASSERT_TRUE(attendiPronte(pronte, 1));
    // The folder goes; the cached picture is still painted, since paint reads no file.
    ASSERT_TRUE(QDir(dir.path()).removeRecursively());
    dipingi();
    EXPECT_EQ(colourAt(superficie.copy(14, 4, 160, 120), 0.25, 0.25), 'R');
    EXPECT_EQ(colourAt(superficie.copy(14, 4, 160, 120), 0.75, 0.75), 'W');
}

TEST_F(Foto, DestroyingTheLoaderWhileJobsRunEndsAndLeavesNoPartialFile) {
    QStringList foto;
    for (int i = 0; i < 12; ++i)
        foto << crea(QStringLiteral("g%1.jpg").arg(i), QSize(2400, 1800));
    {
        TThumbnailLoader loader;
        for (const QString& f : foto)
            loader.Richiedi(f, TPrioritaMiniatura::Pagina);
    } // destroyed at once, with jobs running and queued
    const QStringList resti =
        QDir(dir.filePath(QStringLiteral("miniature"))).entryList(QDir::Files | QDir::Hidden);
    for (const QString& r : resti)
        EXPECT_TRUE(r.endsWith(QStringLiteral(".tbn"))) << r.toStdString();
    EXPECT_LT(resti.size(), foto.size()); // the queue was dropped
    // Whatever was written is a whole thumbnail.
    for (const QString& r : resti)
        EXPECT_FALSE(QImage(dir.filePath(QStringLiteral("miniature/") + r), "jpeg").isNull())
            << r.toStdString();
}

TEST_F(Foto, AFifoNamedLikeAPhotoNeverBlocksAWorker) {
    const QString fifo = dir.filePath(QStringLiteral("tubo.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkdir(dir.filePath(QStringLiteral("miniature")));
    const QString fifoMiniatura = dir.filePath(QStringLiteral("miniature/tubo2.tbn"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoMiniatura).constData(), 0600), 0);
    const QString foto2 = dir.filePath(QStringLiteral("tubo2.jpg"));
    writeQuadrantJpeg(foto2, QSize(100, 80));
    // Newer than its photo, so it is kept as the thumbnail rather than made again.
    const struct timespec tempi[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(fifoMiniatura).constData(), tempi, 0), 0);
    TThumbnailLoader loader;
    loader.Richiedi(fifo, TPrioritaMiniatura::Visibile);
    loader.Richiedi(foto2, TPrioritaMiniatura::Visibile); // its thumbnail path is a FIFO
    ASSERT_TRUE(attendiCompletate(loader));
    EXPECT_EQ(loader.Miniatura(fifo).Esito, TThumbnailLoader::Stato::Fallita);
    EXPECT_EQ(loader.Miniatura(foto2).Esito, TThumbnailLoader::Stato::Fallita);
}

TEST_F(Foto, AFailedThumbnailIsMadeOnceTheFaultIsGoneAndThePageReloads) {
    const QString foto = crea(QStringLiteral("f.jpg"), QSize(400, 300));
    // A plain file where the thumbnail folder should be: the thumbnail cannot be written.
    const QString ostacolo = dir.filePath(QStringLiteral("miniature"));
    {
        QFile f(ostacolo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Registro registro;
    TOpzioniMiniature opzioni;
    opzioni.AlLavoro = registro.funzione();
    opzioni.ValiditaMs = 0; // a check is never trusted for long: failures still are not retried
    TThumbnailLoader loader(opzioni);
    loader.Richiedi(foto, TPrioritaMiniatura::Visibile);
    ASSERT_TRUE(attendiCompletate(loader));
    EXPECT_EQ(loader.Miniatura(foto).Esito, TThumbnailLoader::Stato::Fallita);

    // The fault goes; paints of the same page do not try again.
    ASSERT_TRUE(QFile::remove(ostacolo));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(loader.Miniatura(foto).Esito, TThumbnailLoader::Stato::Fallita);
    QCoreApplication::processEvents();
    EXPECT_EQ(registro.ordine().size(), 1);

    // The next load (a refresh, a new page or filter) does, with the same files.
    QSignalSpy pronte(&loader, &TThumbnailLoader::MiniaturaPronta);
    loader.NuovaGenerazione();
    loader.Richiedi(foto, TPrioritaMiniatura::Visibile);
    ASSERT_TRUE(attendiPronte(pronte, 1));
    const TThumbnailLoader::Vista v = loader.Miniatura(foto);
    ASSERT_EQ(v.Esito, TThumbnailLoader::Stato::Pronta);
    EXPECT_EQ(v.Immagine.size(), QSize(160, 120));
    EXPECT_TRUE(QFileInfo(miniatura(foto)).isFile());
    EXPECT_EQ(registro.ordine().size(), 2);
}

TEST_F(Foto, AFifoSwappedInForAThumbnailAfterItsCheckNeverBlocks) {
    const QString foto = crea(QStringLiteral("s.jpg"), QSize(400, 300));
    zsv::imaging::CreaMiniatura(foto);
    const QByteArray tbn = QFile::encodeName(miniatura(foto));
    TOpzioniMiniature opzioni;
    // After the job's stat of both files: the thumbnail becomes a FIFO, newer than the photo.
    opzioni.AlLavoro = [&](const QString&) {
        ::unlink(tbn.constData());
        ::mkfifo(tbn.constData(), 0600);
    };
    {
        TThumbnailLoader loader(opzioni);
        loader.Richiedi(foto, TPrioritaMiniatura::Visibile);
        ASSERT_TRUE(attendiCompletate(loader));
        EXPECT_EQ(loader.Miniatura(foto).Esito, TThumbnailLoader::Stato::Fallita);
    } // and closing does not wait on it either
    struct stat st {};
    ASSERT_EQ(::stat(tbn.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Foto, RotateAndDeleteNeverShowTheOldThumbnail) {
    const QString foto = crea(QStringLiteral("o.jpg"), QSize(400, 300));
    TThumbnailLoader loader;
    QSignalSpy pronte(&loader, &TThumbnailLoader::MiniaturaPronta);
    loader.Richiedi(foto, TPrioritaMiniatura::Visibile);
    ASSERT_TRUE(attendiPronte(pronte, 1));
    ASSERT_EQ(loader.Miniatura(foto).Immagine.size(), QSize(160, 120));

    // Turned as the photo action does it, which then tells the loader and reloads the page.
    zsv::imaging::RuotaJpeg(foto);
    zsv::imaging::RuotaJpeg(miniatura(foto));
    loader.Dimentica(foto);
    loader.NuovaGenerazione();
    TThumbnailLoader::Vista v = loader.Miniatura(foto); // the first paint after the reload
    EXPECT_EQ(v.Esito, TThumbnailLoader::Stato::InAttesa);
    EXPECT_TRUE(v.Immagine.isNull());
    ASSERT_TRUE(attendiPronte(pronte, 2));
    v = loader.Miniatura(foto);
    EXPECT_EQ(v.Immagine.size(), QSize(120, 160));
    EXPECT_EQ(colourAt(v.Immagine, 0.1, 0.1), 'B');

    // Deleted likewise: photo and thumbnail go, the panel never shows the picture again.
    QFile::remove(foto);
    QFile::remove(miniatura(foto));
    loader.Dimentica(foto);
    loader.NuovaGenerazione();
    v = loader.Miniatura(foto);
    EXPECT_TRUE(v.Immagine.isNull());
    ASSERT_TRUE(attendiPronte(pronte, 3));
    EXPECT_EQ(loader.Miniatura(foto).Esito, TThumbnailLoader::Stato::Fallita);
}

TEST_F(Foto, APhotoReplacedByAnOlderFileShowsItsNewThumbnailAtTheNextLoad) {
    const QString foto = crea(QStringLiteral("c.jpg"), QSize(400, 300));
    TThumbnailLoader loader;
    const auto ricarica = [&] {
        loader.NuovaGenerazione();
        loader.Richiedi(foto, TPrioritaMiniatura::Visibile);
        return attendiCompletate(loader);
    };
    ASSERT_TRUE(ricarica());
    ASSERT_EQ(loader.Miniatura(foto).Immagine.size(), QSize(160, 120));
    // cp -p of an older photo over it: its time is before the thumbnail's.
    const QString vecchia = dir.filePath(QStringLiteral("vecchia.jpg"));
    writeQuadrantJpeg(vecchia, QSize(300, 400));
    const struct timespec tempi[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(vecchia).constData(), tempi, 0), 0);
    ASSERT_EQ(::rename(QFile::encodeName(vecchia).constData(), QFile::encodeName(foto).constData()),
              0);
    ASSERT_TRUE(ricarica());
    EXPECT_EQ(loader.Miniatura(foto).Immagine.size(), QSize(90, 120));
    ASSERT_TRUE(ricarica()); // and it stays
    EXPECT_EQ(loader.Miniatura(foto).Immagine.size(), QSize(90, 120));
}

TEST_F(Foto, ClosingAbandonsADecodeInProgress) {
    // A large photo whose thumbnail takes a while: the job is held just before its decode.
    const QString foto = crea(QStringLiteral("grande.jpg"), QSize(6000, 4000));
    Registro registro(true);
    TOpzioniMiniature opzioni;
    opzioni.AlLavoro = registro.funzione();
    auto loader = std::make_unique<TThumbnailLoader>(opzioni);
    loader->Richiedi(foto, TPrioritaMiniatura::Visibile);
    registro.attendiPrimo();
    // Let the job go once closing has begun: its decode starts with the stop already raised.
    std::thread via([&] {
        while (!loader->Chiusura())
            std::this_thread::yield();
        registro.rilascia();
    });
    loader->Chiudi();
    via.join();
    loader.reset();
    EXPECT_FALSE(QFileInfo::exists(miniatura(foto)));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("miniature"))));
}

TEST_F(Foto, ALoaderThatGoesWhileAJobIsHeldLeavesItToEndAlone) {
    const QString foto = crea(QStringLiteral("lasciata.jpg"), QSize(2400, 1800));
    auto registro = std::make_shared<Registro>(true);
    auto sentinella = std::make_shared<Sentinella>();
    const std::shared_ptr<QSemaphore> libera = sentinella->libera;
    TOpzioniMiniature opzioni;
    opzioni.Thread = 1;
    opzioni.ChiusuraMs = 0; // closing does not wait for the held job
    // The observer (and the sentinel with it) is let go when the last holder of the loader's
    // shared state does.
    opzioni.AlLavoro = [registro, sentinella = std::move(sentinella)](const QString& f) {
        (*registro)(f);
    };
    auto loader = std::make_unique<TThumbnailLoader>(std::move(opzioni));
    loader->Richiedi(foto, TPrioritaMiniatura::Visibile);
    registro->attendiPrimo();

    // The job is let go only once the loader has gone, or after 20 s if its destruction waited
    // for it.
    std::promise<void> andato;
    std::atomic<bool> primaRilasciato{false};
    std::thread via([&, giaAndato = andato.get_future()] {
        if (giaAndato.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            primaRilasciato = true;
        registro->rilascia();
    });
    loader.reset();
    andato.set_value();
    via.join();
    EXPECT_FALSE(primaRilasciato);

    // The job ends on its own and lets go of what it held; it found the stop raised, so its
    // decode was abandoned and nothing was written.
    ASSERT_TRUE(libera->tryAcquire(1, 20000));
    EXPECT_FALSE(QFileInfo::exists(miniatura(foto)));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("miniature"))));
    // Its result was handed to nobody: nothing is left to deliver.
    QCoreApplication::processEvents();
}

// What a panel shows for each outcome of its thumbnail, and the tool tip of its thumbnail area.
TEST_F(Foto, APanelWhoseThumbnailCouldNotBeMadeSaysWhyAndDiffersFromOneNotMadeYet) {
    const QString rotta = dir.filePath(QStringLiteral("rotta.jpg"));
    {
        QFile f(rotta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(500, 'x'));
    }
    const QString buona = crea(QStringLiteral("buona.jpg"));
    // Its folder holds a plain file where "miniature" should be: the thumbnail cannot be written.
    QDir().mkdir(dir.filePath(QStringLiteral("bloccata")));
    const QString bloccata = dir.filePath(QStringLiteral("bloccata/b.jpg"));
    writeQuadrantJpeg(bloccata, QSize(320, 240));
    {
        QFile f(dir.filePath(QStringLiteral("bloccata/miniature")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const struct {
        QString foto;
        QColor colore;  // at (30, 30), inside the thumbnail box
        QString motivo; // the start of the tool tip; empty: none
    } casi[] = {
        {buona, QColor(0xF2, 0xF2, 0xF2), {}}, // not made yet: the waiting placeholder
        {dir.filePath(QStringLiteral("manca.jpg")), QColor(0xF6, 0xEC, 0xEC),
         QStringLiteral("Foto non trovata")},
        {rotta, QColor(0xF6, 0xEC, 0xEC), QStringLiteral("File ")},
        {bloccata, QColor(0xF6, 0xEC, 0xEC), QStringLiteral("Impossibile scrivere il file")},
        {QString(), QColor(Qt::white), {}}, // a row without a photo file: white, as designed
    };
    Registro registro(true); // the first job is held: "not made yet" can be seen
    TOpzioniMiniature opzioni;
    opzioni.Thread = 1;
    opzioni.AlLavoro = registro.funzione();
    TThumbnailLoader loader(opzioni);
    zsv::PageBuffer buffer;
    riempiRighePannello(buffer, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                    QStringLiteral("D"), QStringLiteral("E")});
    TPhotoGridModel model(buffer);
    TPanelDelegate delegate(
        buffer, [&](int row) { return casi[row].foto; }, loader);
    QImage superficie(985, 128, QImage::Format_RGB32);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 985, 128);
    option.palette = QApplication::palette();
    const auto dipingi = [&](int row) {
        superficie.fill(Qt::black);
        QPainter p(&superficie);
        delegate.paint(&p, option, model.index(row));
    };
    for (int row = 0; row < 5; ++row)
        dipingi(row);
    registro.attendiPrimo();
    dipingi(0);
    EXPECT_EQ(superficie.pixelColor(30, 30), casi[0].colore);
    registro.rilascia();
    ASSERT_TRUE(attendiCompletate(loader));
    // Once the jobs are done the good one is drawn and the failures keep their placeholder.
    for (int row = 1; row < 5; ++row) {
        dipingi(row);
        EXPECT_EQ(superficie.pixelColor(30, 30), casi[row].colore) << row;
        const QString tip = delegate.Suggerimento(QPoint(94, 64), option, model.index(row));
        if (casi[row].motivo.isEmpty())
            EXPECT_TRUE(tip.isEmpty()) << row;
        else
            EXPECT_TRUE(tip.startsWith(casi[row].motivo)) << row << " " << tip.toStdString();
        // Only over the thumbnail: the panel's texts keep their own.
        EXPECT_TRUE(delegate.Suggerimento(QPoint(600, 64), option, model.index(row)).isEmpty());
        // The designed caption is still drawn beside it.
        bool testo = false;
        for (int x = 192; x < 282 && !testo; ++x)
            for (int y = 4; y < 32 && !testo; ++y)
                testo = superficie.pixelColor(x, y) != QColor(Qt::white);
        EXPECT_TRUE(testo) << row;
    }
    dipingi(0);
    EXPECT_EQ(colourAt(superficie.copy(14, 4, 160, 120), 0.25, 0.25), 'R');
    EXPECT_TRUE(delegate.Suggerimento(QPoint(94, 64), option, model.index(0)).isEmpty());
}
