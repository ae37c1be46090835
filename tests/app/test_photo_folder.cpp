// The photo folder on a file server that does not answer: the window never waits for it, says
// so within a few seconds and stops saying so when it answers, starts all the same, and closes.
// The folder is the test file system (support/TestFs.h), frozen at will.
#include "AttesaArchivio.h"
#include "app/FormMain.h"
#include "app/AvvioViewer.h"
#include "browser/AzioniFoto.h"
#include "browser/BrowserFoto.h"
#include "browser/EliminazioneFoto.h"
#include "browser/GrigliaFoto.h"
#include "browser/PanelDelegate.h"
#include "browser/PanelGeometry.h"
#include "browser/PhotoGridModel.h"
#include "browser/ThumbnailLoader.h"
#include "platform/FbDatabase.h"
#include "platform/FolderWatch.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "support/TestFs.h"
#include "viewer/FormFoto.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

using namespace testsupport;

namespace {

const QString kNonRisponde = zsv::FolderWatch::TestoSilenzio();

// The folder frozen for the scope.  A watchdog thaws it after `limite`, so that a program that
// waits for it is caught (the folder found thawed when the program came back) instead of hanging
// the suite.
class Congelata {
public:
    explicit Congelata(TestFs& fs, std::chrono::milliseconds limite = std::chrono::seconds(10))
        : fs_(fs) {
        fs_.freeze();
        guardia_ = std::thread([this, limite] {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, limite, [this] { return !congelata_; })) {
                fs_.thaw();
                congelata_ = false;
            }
        });
    }
    ~Congelata() { Sciogli(); }
    // Still frozen: the watchdog has not had to thaw it.
    bool AncoraCongelata() {
        const std::lock_guard lock(mutex_);
        return congelata_;
    }
    void Sciogli() {
        {
            const std::lock_guard lock(mutex_);
            if (congelata_) {
                fs_.thaw();
                congelata_ = false;
            }
        }
        cv_.notify_all();
        if (guardia_.joinable())
            guardia_.join();
    }

private:
    TestFs& fs_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool congelata_ = true;
    std::thread guardia_;
};

class CartellaSuServer : public ::testing::Test {
protected:
    void SetUp() override {
        const QString perche = TestFs::Unavailable();
        if (!perche.isEmpty())
            GTEST_SKIP() << "no test file system, so no photo folder on a server to try: "
                         << perche.toStdString();
        fs = std::make_unique<TestFs>();
        inst.writeDefaultIni({QStringLiteral("IMAGEPATH=") + fs->mounted()});
        for (int i = 1; i <= 3; ++i) {
            Photo p;
            p.id = i;
            p.codice = QStringLiteral("A");
            p.nomeFile = QStringLiteral("a%1.jpg").arg(i);
            p.dataOra = QDateTime(QDate(2024, 1, 1), QTime(10, 0)).addSecs(-60 * i);
            inst.addPhoto(p, false);
            writeQuadrantJpeg(fs->backing() + QStringLiteral("/a%1.jpg").arg(i), QSize(320, 240));
        }
    }
    void TearDown() override {
        if (fs)
            fs->thaw();
        if (form)
            form->close();
        form.reset();
    }

    void Avvia() {
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        ASSERT_TRUE(attendiArchivio(*form));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(attendiArchivio(*form));
    }
    void Filtra() {
        TFiltro f;
        f.CodiceItem = QStringLiteral("A");
        form->ImpostaFiltro(f);
        form->ApplicaFiltro();
        ASSERT_TRUE(attendiArchivio(*form));
    }
    bool MiniatureFatte(int ms = 20000) {
        TThumbnailLoader* m = form->Browser()->Miniature();
        QDeadlineTimer fine(ms);
        while (!(m->Richieste() > 0 && m->Completate() == m->Richieste()) && !fine.hasExpired())
            QTest::qWait(20);
        return m->Richieste() > 0 && m->Completate() == m->Richieste();
    }
    QString Stato() const { return form->StatusPanel0->text(); }
    // The tool tip over the thumbnail of the grid's row.
    QString Suggerimento(int row) const {
        auto* delegato = qobject_cast<TPanelDelegate*>(form->Grid->itemDelegate());
        const QModelIndex index = form->Browser()->Modello()->index(row);
        QStyleOptionViewItem option;
        option.rect = form->Grid->visualRect(index);
        const TPanelGeometry g = TPanelGeometry::Calcola(option.rect.width(), option.rect.height());
        return delegato->Suggerimento(option.rect.topLeft() + g.Miniatura.center(), option, index);
    }

    RecordingDialogs dialogs;
    std::unique_ptr<TestFs> fs;
    Installation inst;
    std::unique_ptr<TFormMain> form;
};

// Each action of the user with the folder frozen: the window's loop runs (a timer set before
// the action fires) while the folder is still frozen, and the photo window (when the action
// opens one) is on screen by then.
TEST_F(CartellaSuServer, TheWindowAnswersEveryActionWhileTheFolderIsFrozen) {
    Avvia();
    Filtra();
    ASSERT_TRUE(MiniatureFatte());
    struct Caso {
        const char* azione;
        bool apreFinestra;
        std::function<void(TFormMain&)> esegui;
    };
    const Caso casi[] = {
        {"Ctrl+R", false, [](TFormMain& f) { f.ButtonRotateClick(); }},
        {"doppio clic sul pannello", true, [](TFormMain& f) { f.ActionApriFotoExecute(); }},
        {"Mostra tutto", true, [](TFormMain& f) { f.ButtonMostraTuttoClick(); }},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.azione);
        form->Browser()->Righe().First();
        Congelata congelata(*fs);
        bool risposto = false;
        bool finestraInTempo = !c.apreFinestra;
        bool destraInTempo = !c.apreFinestra;
        QTimer::singleShot(200, form.get(), [&] {
            risposto = congelata.AncoraCongelata();
            auto* foto = qobject_cast<TFormFoto*>(QApplication::activeModalWidget());
            if (!foto)
                return;
            finestraInTempo = congelata.AncoraCongelata() && foto->isVisible();
            // Right in the photo window: the next photo is asked for, and the window answers.
            foto->ImageArrowRightClick();
            QTimer::singleShot(100, foto, [&, foto] {
                destraInTempo = congelata.AncoraCongelata();
                foto->close();
            });
        });
        c.esegui(*form);
        QTest::qWait(c.apreFinestra ? 0 : 400);
        EXPECT_TRUE(risposto) << "the window waited for the frozen folder";
        EXPECT_TRUE(finestraInTempo) << "the photo window was not on screen while the folder was frozen";
        EXPECT_TRUE(destraInTempo) << "the photo window waited for the frozen folder on Right";
        congelata.Sciogli();
        ASSERT_TRUE(attendiArchivio(*form));
    }
    // The turn asked for while the folder was frozen was done once it answered.
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
}

// A page whose thumbnails wait on a frozen folder: the status line and the waiting panels say
// that the folder does not answer, and the notice goes when it answers again.
TEST_F(CartellaSuServer, ASilentFolderIsToldAndTheNoticeGoesWhenItAnswers) {
    Avvia();
    Congelata congelata(*fs, std::chrono::seconds(20));
    Filtra();
    QElapsedTimer t;
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(Stato(), kNonRisponde, 8000);
    EXPECT_TRUE(congelata.AncoraCongelata());
    // Not before the folder had 3 s to answer.
    EXPECT_GE(t.elapsed(), zsv::FolderWatch::kSilenzioMs - 100);
    EXPECT_EQ(Suggerimento(0), kNonRisponde);
    congelata.Sciogli();
    ASSERT_TRUE(MiniatureFatte());
    QTRY_VERIFY_WITH_TIMEOUT(Stato() != kNonRisponde, 5000);
    EXPECT_EQ(Suggerimento(0), QString());
}

// The start-up's look at the photo folder waits a bounded time: a silent folder starts the
// viewer with its window and the notice; the notice goes when the folder answers.
TEST_F(CartellaSuServer, AViewerStartsOnASilentFolderAndSaysSo) {
    Congelata congelata(*fs, std::chrono::seconds(20));
    form = std::make_unique<TFormMain>(QStringList{});
    form->CheckInit();
    EXPECT_TRUE(congelata.AncoraCongelata()) << "the start-up waited for the frozen folder";
    EXPECT_TRUE(form->Avvio().CartellaNonRisponde());
    EXPECT_EQ(form->Avvio().ImagePath(), fs->mounted());
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(Stato(), kNonRisponde);
    congelata.Sciogli();
    QTRY_VERIFY_WITH_TIMEOUT(Stato() != kNonRisponde, 5000);
}

// The close box with work blocked in the frozen folder (a turn and the thumbnails): the window
// closes within the close's deadline, the blocked threads are left behind.
TEST_F(CartellaSuServer, TheWindowClosesWithThreadsBlockedInTheFolder) {
    Avvia();
    Filtra();
    ASSERT_TRUE(MiniatureFatte());
    Congelata congelata(*fs, std::chrono::seconds(20));
    form->ButtonRotateClick();
    form->AggiornaGriglia();
    QTest::qWait(300);
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(congelata.AncoraCongelata()) << "the close waited for the frozen folder";
}

#ifdef ZSV_VIEWER_EXE
// The real program on a frozen folder: it starts, and SIGTERM ends it within the close's
// deadline although threads of it are blocked in the file system.
TEST_F(CartellaSuServer, TheProgramEndsOnSigtermWithThreadsBlockedInTheFolder) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZSV_VIEWER_EXE), inst.dir() + QStringLiteral("/zolscanviewer")));
    Congelata congelata(*fs, std::chrono::seconds(30));
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    viewer.setProcessEnvironment(env);
    viewer.start(inst.dir() + QStringLiteral("/zolscanviewer"), {});
    ASSERT_TRUE(viewer.waitForStarted(30000));
    // Up and working on the folder: its operations reach the file system and block there.
    const unsigned long prima = fs->count();
    QDeadlineTimer fine(20000);
    while (fs->count() <= prima + 1 && !fine.hasExpired())
        QTest::qWait(100);
    QTest::qWait(3000);
    ASSERT_EQ(viewer.state(), QProcess::Running) << viewer.readAllStandardError().toStdString();
    QElapsedTimer t;
    t.start();
    viewer.terminate();
    const bool finito = viewer.waitForFinished(6000);
    if (!finito) {
        viewer.kill();
        viewer.waitForFinished(10000);
    }
    EXPECT_TRUE(finito) << "still running 6 s after SIGTERM";
    EXPECT_TRUE(congelata.AncoraCongelata());
    std::printf("ended %lld ms after SIGTERM\n", static_cast<long long>(t.elapsed()));
}
#endif

} // namespace

namespace {

// A share that goes away in the middle of a delete's move (no rename that never replaces, so
// the move is a link and an unlink; then every unlink fails): the photo has two names until the
// next start, which completes the move from the delete's record without a second copy.
TEST_F(CartellaSuServer, ADeleteCutBetweenItsLinkAndItsUnlinkIsCompletedWithoutASecondCopy) {
    const QString foto = fs->mounted() + QStringLiteral("/a1.jpg");
    const QString eliminate = fs->backing() + QStringLiteral("/immagini_del");
    fs->setNoReplace(false);
    fb::Database archivio = inst.archive().connect();
    TOpzioniEliminazione opzioni;
    opzioni.DopoRiga = [this] { fs->fail(QStringLiteral("unlink")); };
    const TEsitoEliminazione esito = EliminaFoto(archivio, 1, foto, opzioni);
    EXPECT_EQ(esito.Stato, TEsitoEliminazione::TStato::Eliminata);
    EXPECT_FALSE(esito.ErroreFile.isEmpty());
    fs->heal();
    const TRecuperoEliminazioni recupero = RecuperaEliminazioni(archivio, fs->mounted());
    EXPECT_EQ(recupero.Completate, 1);
    EXPECT_FALSE(QFileInfo::exists(fs->backing() + QStringLiteral("/a1.jpg")));
    // One name in immagini_del, no record left.
    EXPECT_EQ(QDir(eliminate).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList{QStringLiteral("a1.jpg")});
}

} // namespace
