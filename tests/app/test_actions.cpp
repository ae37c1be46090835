#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "browser/AzioniFoto.h"
#include "browser/PhotoFiles.h"
#include "browser/ThumbnailLoader.h"
#include "AttesaArchivio.h"
#include "commands/ComandiViewer.h"
#include "imaging/Rotation.h"
#include "imaging/Thumbnail.h"
#include "platform/ArchiveWorker.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/MessageManager.h"
#include "qks/QKSTabX.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "viewer/ChangeFotoMessage.h"
#include "viewer/FormFoto.h"
#include "viewer/ImageArea.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <mutex>

using namespace testsupport;

namespace {

// Can act while the password box is open, as a phone command served inside its modal loop does.
class PromptDialogs : public RecordingDialogs {
public:
    std::optional<QString> Password(QWidget* parent, const QString& caption,
                                    const QString& prompt) override {
        if (duringPrompt) {
            const auto fn = std::move(duringPrompt);
            duringPrompt = nullptr;
            fn();
        }
        return RecordingDialogs::Password(parent, caption, prompt);
    }
    std::function<void()> duringPrompt;
};

class Actions : public ::testing::Test {
protected:
    Actions() {
        inst.writeDefaultIni();
        for (int i = 1; i <= 3; ++i) {
            Photo p;
            p.id = i;
            p.codice = QStringLiteral("A");
            p.nomeFile = QStringLiteral("a%1.jpg").arg(i);
            p.note = i == 2 ? QStringLiteral("Nota della foto 2") : QString();
            p.dataOra = QDateTime(QDate(2024, 1, 1), QTime(10, 0)).addSecs(-60 * i);  // 1 newest
            inst.addPhoto(p, true, QSize(160, 120));
        }
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        EXPECT_TRUE(attendiArchivio(form));
        form->show();
        EXPECT_TRUE(attendiArchivio(form));
        TFiltro f;
        f.CodiceItem = QStringLiteral("A");
        form->ImpostaFiltro(f);
        form->ApplicaFiltro();
        EXPECT_TRUE(attendiArchivio(form));
    }
    ~Actions() override {
        zsv::imaging::setTurnReadyHook({});
        if (form)
            form->close();
    }
    int currentId() const { return form->Browser()->Righe().Value(QStringLiteral("ID")).toInt(); }
    QString rows() const {
        return inst.archive().scalar(QStringLiteral("SELECT LIST(ID) FROM (SELECT ID FROM ZOLITEMPHOTO ORDER BY ID)"));
    }
    QString del(const QString& name) const { return inst.scanDir() + QStringLiteral("/immagini_del/") + name; }
    // What immagini_del holds, hidden files included.
    QStringList asideEntries() const {
        return QDir(inst.scanDir() + QStringLiteral("/immagini_del"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    PromptDialogs dialogs;
    mutable Installation inst;
    std::unique_ptr<TFormMain> form;
};

// A gate that work on another thread waits at until the test opens it (ten seconds at most, so
// that a test that never opens it fails instead of hanging).
class Gate {
public:
    void open() {
        if (!opened_) {
            opened_ = true;
            open_.set_value();
        }
    }
    // What the other thread runs: says it is there, then waits.
    std::function<void()> waiter() {
        return [f = openFuture_, r = reached_] {
            std::call_once(r->once, [&] { r->promise.set_value(); });
            f.wait_for(std::chrono::seconds(10));
        };
    }
    bool waitReached() const {
        return reachedFuture_.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

private:
    struct Reached {
        std::promise<void> promise;
        std::once_flag once;
    };
    std::promise<void> open_;
    std::shared_future<void> openFuture_ = open_.get_future().share();
    std::shared_ptr<Reached> reached_ = std::make_shared<Reached>();
    std::shared_future<void> reachedFuture_ = reached_->promise.get_future().share();
    bool opened_ = false;
};

// Holds the archive's thread until the gate opens: what is submitted after it waits.
void blockWorker(TFormMain& form, Gate& gate) {
    form.Browser()->Worker()->Submit(
        zsv::ArchiveLane::Settings, zsv::ArchiveWorker::Kind::Keep,
        [wait = gate.waiter()](fb::Database&) -> zsv::ArchiveWorker::Answer {
            wait();
            return {};
        });
}

// Opens the gate as the photo actions start closing (when the window closes).
void openWhenClosing(TAzioniFoto* azioni, Gate& gate, const bool& closing) {
    QObject::connect(azioni, &TAzioniFoto::StatoCambiato, azioni, [&gate, &closing] {
        if (closing)
            gate.open();
    });
}

bool waitWorkerIdle(TFormMain& form) {
    zsv::ArchiveWorker* worker = form.Browser()->Worker();
    while (worker->Busy()) {
        QSignalSpy spy(worker, &zsv::ArchiveWorker::BusyChanged);
        if (!spy.wait(10000))
            return false;
    }
    return true;
}

// Runs fn once the next modal window is up, then closes that window.
void whenModal(std::function<void(QWidget*)> fn) {
    QTimer::singleShot(50, [fn] {
        QWidget* w = QApplication::activeModalWidget();
        if (w) {
            fn(w);
            w->close();
        }
    });
}

} // namespace

TEST_F(Actions, DeletingTheMiddleRowMovesTheFileAsideAndTheNextRowBecomesCurrent) {
    form->Browser()->Righe().MoveTo(1);
    ASSERT_EQ(currentId(), 2);
    const QString photo = inst.photoPath(QStringLiteral("a2.jpg"));
    zsv::imaging::CreaMiniatura(photo);
    ASSERT_TRUE(QFile::exists(zsv::imaging::GetFileMiniatura(photo)));
    QByteArray before;
    {
        QFile f(photo);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        before = f.readAll();
    }
    dialogs.answers = {QString(), QStringLiteral("x"), QStringLiteral("segreta")};
    form->ActionDeleteExecute();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(dialogs.texts(), (QStringList{"Password obbligatoria", "Password errata"}));
    EXPECT_EQ(dialogs.prompts.value(0),
              QStringLiteral("Eliminazione|Eliminare la foto corrente?\r\n\r\nInserire password:"));
    EXPECT_EQ(rows(), QStringLiteral("1,3"));
    EXPECT_FALSE(QFile::exists(photo));
    QFile moved(del(QStringLiteral("a2.jpg")));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), before);
    // Whole: the record of the delete in progress went with it.
    EXPECT_EQ(asideEntries(), QStringList{"a2.jpg"});
    EXPECT_FALSE(QFile::exists(zsv::imaging::GetFileMiniatura(photo)));
    EXPECT_EQ(currentId(), 3);
    EXPECT_EQ(form->Browser()->Conta(), 2);
}

TEST_F(Actions, DeletingTheLastRowAMissingFileAndASameNamedFileAside) {
    // A file of the same name already lies aside: it stays, the photo goes beside it numbered.
    QDir().mkpath(inst.scanDir() + QStringLiteral("/immagini_del"));
    {
        QFile old(del(QStringLiteral("a3.jpg")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("vecchio");
    }
    form->Browser()->Righe().Last();
    dialogs.answers = {QStringLiteral("segreta")};
    form->ActionDeleteExecute();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(rows(), QStringLiteral("1,2"));
    EXPECT_EQ(QFileInfo(del(QStringLiteral("a3.jpg"))).size(), 7);
    EXPECT_GT(QFileInfo(del(QStringLiteral("a3 (2).jpg"))).size(), 7);
    EXPECT_EQ(currentId(), 2);  // the previous row

    // The photo file is already gone: the row goes, no file message.
    QFile::remove(inst.photoPath(QStringLiteral("a1.jpg")));
    form->Browser()->Righe().First();
    dialogs.answers = {QStringLiteral("segreta")};
    form->ActionDeleteExecute();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(rows(), QStringLiteral("2"));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

// While a delete is out, the photo's actions are off on every path (button, key, menu, handler):
// no second password box, no turn of the photo being deleted.
TEST_F(Actions, ASecondDeleteIsRefusedWhileOneIsOut) {
    dialogs.answers = {QStringLiteral("segreta"), QStringLiteral("segreta")};
    form->ActionDeleteExecute();
    // The archive answers later, on this thread's event loop: the delete is out now.
    ASSERT_TRUE(form->Azioni()->InCorso());
    for (QAction* a : {form->ActionDelete, form->ActionRotate})
        EXPECT_FALSE(a->isEnabled());
    EXPECT_FALSE(form->ButtonDelete->isEnabled());
    form->ActionDeleteExecute();
    form->ActionDelete->trigger();
    form->ButtonRotateClick();
    EXPECT_EQ(dialogs.prompts.size(), 1);
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(rows(), QStringLiteral("2,3"));
    EXPECT_TRUE(QFile::exists(del(QStringLiteral("a1.jpg"))));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_TRUE(form->ActionDelete->isEnabled());
    EXPECT_EQ(currentId(), 2);
}

// A turn runs off the window thread: the handler returns with the turn still to come, the
// window's loop goes on meanwhile, and the photo is turned once the outcome is back.
TEST_F(Actions, TheTurnOfALargePhotoLeavesTheWindowAnswering) {
    const QString big = inst.photoPath(QStringLiteral("a1.jpg"));
    writeQuadrantJpeg(big, QSize(4000, 3000), 92);
    form->Browser()->Righe().First();
    int giri = 0;
    QTimer battito;
    battito.setInterval(10);
    QObject::connect(&battito, &QTimer::timeout, [&] { ++giri; });
    battito.start();
    form->ButtonRotateClick();
    EXPECT_TRUE(form->Azioni()->InCorso());
    EXPECT_FALSE(form->ActionRotate->isEnabled());
    EXPECT_EQ(giri, 0);
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_GT(giri, 0);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    const QImage turned(big);
    EXPECT_EQ(turned.size(), QSize(3000, 4000));
    EXPECT_EQ(colourAt(turned, 0.9, 0.1), 'R');
    EXPECT_TRUE(form->ActionRotate->isEnabled());
    EXPECT_EQ(currentId(), 1);
}

TEST_F(Actions, WrongPasswordsThenCancelDeleteNothing) {
    dialogs.answers = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("Segreta")};
    form->ActionDeleteExecute();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(dialogs.texts(), (QStringList{"Password errata", "Password errata", "Password errata"}));
    EXPECT_EQ(dialogs.prompts.size(), 4);  // the fourth was cancelled
    EXPECT_EQ(rows(), QStringLiteral("1,2,3"));
    EXPECT_TRUE(QFile::exists(inst.photoPath(QStringLiteral("a1.jpg"))));
}

TEST_F(Actions, AFailedDeleteShowsTheErrorAndTouchesNoFile) {
    fb::Database rival = inst.archive().connect();
    fb::Transaction tr(rival, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    fb::Statement hold(rival, tr);
    hold.prepare(QStringLiteral("UPDATE ZOLITEMPHOTO SET TITOLO='x' WHERE ID=1"));
    hold.execute();
    dialogs.answers = {QStringLiteral("segreta")};
    form->ActionDeleteExecute();
    EXPECT_TRUE(attendiArchivio(form));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, zsv::BoxKind::Error);
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QStringLiteral("Fallita eliminazione record\r\n")));
    tr.rollback();
    EXPECT_EQ(rows(), QStringLiteral("1,2,3"));
    EXPECT_TRUE(QFile::exists(inst.photoPath(QStringLiteral("a1.jpg"))));
    EXPECT_EQ(asideEntries(), QStringList());
    EXPECT_EQ(currentId(), 1);
}

TEST_F(Actions, RotatingKeepsPhotoAndThumbnailInLineAndTheRowCurrent) {
    const QString withThumb = inst.photoPath(QStringLiteral("a2.jpg"));
    zsv::imaging::CreaMiniatura(withThumb);
    form->Browser()->Righe().MoveTo(1);
    form->ButtonRotateClick();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(currentId(), 2);
    for (const QString& f : {withThumb, zsv::imaging::GetFileMiniatura(withThumb)}) {
        const QImage img(f);
        ASSERT_FALSE(img.isNull()) << f.toStdString();
        EXPECT_GT(img.height(), img.width());
        // Red was top-left: a quarter turn clockwise puts it top-right.
        EXPECT_EQ(colourAt(img, 0.9, 0.1), 'R');
        EXPECT_EQ(colourAt(img, 0.1, 0.1), 'B');
    }
    // Without a thumbnail: it is made from the turned photo.  The reload's own thumbnail work is
    // over first, so that the file is missing when the turn begins.
    {
        TThumbnailLoader* loader = form->Browser()->Miniature();
        QSignalSpy avanzamento(loader, &TThumbnailLoader::Avanzamento);
        while (loader->Completate() < loader->Richieste())
            ASSERT_TRUE(avanzamento.wait(10000));
    }
    const QString noThumb = inst.photoPath(QStringLiteral("a3.jpg"));
    QFile::remove(zsv::imaging::GetFileMiniatura(noThumb));
    form->Browser()->Righe().MoveTo(2);
    form->ButtonRotateClick();
    EXPECT_TRUE(attendiArchivio(form));
    const QImage thumb(zsv::imaging::GetFileMiniatura(noThumb));
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(thumb.size(), QSize(90, 120));
    EXPECT_EQ(colourAt(thumb, 0.9, 0.1), 'R');
    EXPECT_EQ(currentId(), 3);

    // A photo that is not a JPEG: the warning, and the file stays as it was.
    QFile::remove(noThumb);
    {
        QFile bad(noThumb);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("non una foto");
    }
    form->ButtonRotateClick();
    EXPECT_TRUE(attendiArchivio(form));
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith(QStringLiteral("Operazione fallita\r\n")));
    QFile bad(noThumb);
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), QByteArray("non una foto"));
    // A row whose photo is missing.
    QFile::remove(noThumb);
    form->ButtonRotateClick();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(dialogs.boxes.last().text, QStringLiteral("Immagine non rilevata nel record selezionato"));
}

TEST_F(Actions, PreviousAndNextStopAtThePageEnds) {
    TFormFoto viewer(form.get());
    viewer.LoadImmagine(inst.photoPath(QStringLiteral("a1.jpg")));
    viewer.ImageArrowLeftClick();
    EXPECT_EQ(currentId(), 1);
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("a1.jpg"));
    viewer.ImageArrowRightClick();
    EXPECT_EQ(currentId(), 2);
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("a2.jpg"));
    viewer.ImageArrowRightClick();
    viewer.ImageArrowRightClick();
    EXPECT_EQ(currentId(), 3);
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("a3.jpg"));
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Foto corrente: 3"));
}

// Stepping onto a row whose photo file is missing: the window says so, with the row's place,
// instead of going on showing the photo before it.
TEST_F(Actions, StepsOntoAMissingPhotoShowThatNotThePreviousPhoto) {
    ASSERT_TRUE(QFile::remove(inst.photoPath(QStringLiteral("a2.jpg"))));
    TFormFoto viewer(form.get());
    viewer.LoadImmagine(inst.photoPath(QStringLiteral("a1.jpg")));
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    viewer.ImageArrowRightClick();
    EXPECT_EQ(currentId(), 2);
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("a2.jpg"));
    EXPECT_TRUE(viewer.Image->Picture().isNull());
    EXPECT_TRUE(viewer.Image->Messaggio().startsWith(QStringLiteral("Foto non trovata")));
    EXPECT_EQ(viewer.Posizione().Indice, 2);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    viewer.ImageArrowRightClick();
    EXPECT_EQ(currentId(), 3);
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("a3.jpg"));
    EXPECT_FALSE(viewer.Image->Picture().isNull());
    EXPECT_TRUE(viewer.Image->Messaggio().isEmpty());
    viewer.close();
}

TEST_F(Actions, ShowAllCyclesOverTheExistingFilesOnly) {
    for (int i = 4; i <= 5; ++i) {
        Photo p;
        p.id = i;
        p.codice = QStringLiteral("A");
        p.nomeFile = QStringLiteral("mancante%1").arg(i);
        inst.addPhoto(p, false);
    }
    form->ActionRefreshExecute();
    EXPECT_TRUE(attendiArchivio(form));
    ASSERT_EQ(form->Browser()->Righe().RecordCount(), 5);
    form->Browser()->Righe().MoveTo(3);
    QStringList captions;
    whenModal([&](QWidget* w) {
        auto* viewer = qobject_cast<TFormFoto*>(w);
        ASSERT_NE(viewer, nullptr);
        for (int i = 0; i < 4; ++i) {
            captions << viewer->windowTitle();
            viewer->TimerSkipTimer();
        }
    });
    form->ButtonMostraTuttoClick();
    EXPECT_EQ(captions, (QStringList{"a1.jpg", "a2.jpg", "a3.jpg", "a1.jpg"}));
    EXPECT_EQ(form->Browser()->Righe().CurrentRow(), 0);  // back on the first row

    // No photo file at all on the page: nothing opens.
    for (int i = 1; i <= 3; ++i)
        QFile::remove(inst.photoPath(QStringLiteral("a%1.jpg").arg(i)));
    bool opened = false;
    whenModal([&](QWidget*) { opened = true; });
    form->ButtonMostraTuttoClick();
    QTest::qWait(100);
    EXPECT_FALSE(opened);
}

TEST_F(Actions, NotesWindowShowsTheNotesAndEmptyNotesOpenNothing) {
    form->Browser()->Righe().MoveTo(1);
    QString shown;
    whenModal([&](QWidget* w) { shown = w->windowTitle() + u'|' + w->findChild<QPlainTextEdit*>()->toPlainText(); });
    form->ActionApriNoteExecute();
    EXPECT_EQ(shown, QStringLiteral("Note|Nota della foto 2"));
    form->Browser()->Righe().MoveTo(0);
    bool opened = false;
    whenModal([&](QWidget*) { opened = true; });
    form->ActionApriNoteExecute();
    QTest::qWait(100);
    EXPECT_FALSE(opened);
}

TEST_F(Actions, AnUnreadablePhotoGoesToTheGeneralErrorBox) {
    const QString photo = inst.photoPath(QStringLiteral("a1.jpg"));
    QFile::remove(photo);
    QFile bad(photo);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("rotto");
    bad.close();
    form->ActionApriFoto->trigger();
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, zsv::BoxKind::Error);
    EXPECT_TRUE(form->isVisible());
}

// The prompt asks about the current photo: when a command made another row current while it was
// open, the password confirms nothing and the status line says why.
TEST_F(Actions, DeleteDeletesNothingWhenACommandMadeAnotherRowCurrentDuringThePrompt) {
    form->Browser()->Righe().MoveTo(2);
    ASSERT_EQ(currentId(), 3);
    int currentDuringPrompt = 0;
    dialogs.duringPrompt = [&] {
        form->EseguiComando(TComandoRefreshViewer());
        EXPECT_TRUE(attendiArchivio(form));
        currentDuringPrompt = currentId();
    };
    dialogs.answers = {QStringLiteral("segreta")};
    form->ActionDeleteExecute();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(currentDuringPrompt, 1); // the reload did move the cursor
    EXPECT_EQ(dialogs.prompts,
              QStringList{"Eliminazione|Eliminare la foto corrente?\r\n\r\nInserire password:"});
    EXPECT_EQ(rows(), QStringLiteral("1,2,3"));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(form->StatusPanel0->text(),
              QStringLiteral("La foto corrente è cambiata durante la richiesta della password: "
                             "nessuna foto eliminata"));
    for (const char* name : {"a1.jpg", "a2.jpg", "a3.jpg"}) {
        EXPECT_TRUE(QFile::exists(inst.photoPath(QString::fromUtf8(name)))) << name;
        EXPECT_FALSE(QFile::exists(del(QString::fromUtf8(name)))) << name;
    }
    EXPECT_EQ(form->Browser()->Conta(), 3);
}

// A reload that leaves the same row current does not stand in the way.
TEST_F(Actions, DeleteGoesOnWhenTheRowIsStillCurrentAfterAReloadDuringThePrompt) {
    form->Browser()->Righe().MoveTo(0);
    dialogs.duringPrompt = [&] {
        form->EseguiComando(TComandoRefreshViewer());
        EXPECT_TRUE(attendiArchivio(form));
    };
    dialogs.answers = {QStringLiteral("segreta")};
    form->ActionDeleteExecute();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(rows(), QStringLiteral("2,3"));
    EXPECT_TRUE(QFile::exists(del(QStringLiteral("a1.jpg"))));
    EXPECT_EQ(currentId(), 2);
}

TEST_F(Actions, DeleteOfARowThatLeftTheArchiveDuringThePromptDeletesNothing) {
    form->Browser()->Righe().MoveTo(2);
    dialogs.duringPrompt = [&] {
        // Gone from the archive, still on screen.
        inst.archive().exec(QStringLiteral("DELETE FROM ZOLITEMPHOTO WHERE ID=3"));
    };
    dialogs.answers = {QStringLiteral("segreta")};
    form->ActionDeleteExecute();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(rows(), QStringLiteral("1,2"));
    EXPECT_EQ(
        dialogs.texts(),
        QStringList{"La foto scelta non è più presente nell'archivio: nessuna foto eliminata"});
    for (const char* name : {"a1.jpg", "a2.jpg", "a3.jpg"}) {
        EXPECT_TRUE(QFile::exists(inst.photoPath(QString::fromUtf8(name)))) << name;
        EXPECT_FALSE(QFile::exists(del(QString::fromUtf8(name)))) << name;
    }
}

TEST_F(Actions, NextFromTheViewerMovesFromItsOwnRowAfterAReload) {
    form->Browser()->Righe().MoveTo(1);
    QString caption;
    whenModal([&](QWidget* w) {
        auto* viewer = qobject_cast<TFormFoto*>(w);
        ASSERT_NE(viewer, nullptr);
        form->EseguiComando(TComandoRefreshViewer());
        EXPECT_TRUE(attendiArchivio(form));
        ASSERT_EQ(currentId(), 1);
        viewer->ImageArrowRightClick();
        caption = viewer->windowTitle();
    });
    form->ActionApriFotoExecute();
    EXPECT_EQ(caption, QStringLiteral("a3.jpg"));
    EXPECT_EQ(currentId(), 3);
}

TEST_F(Actions, APhotoNameWithAColonIsShownAndDeletedWhole) {
    Photo p;
    p.id = 4;
    p.codice = QStringLiteral("A");
    p.nomeFile = QStringLiteral("12:30.jpg");
    inst.addPhoto(p, true, QSize(160, 120));
    form->ActionRefreshExecute();
    EXPECT_TRUE(attendiArchivio(form));
    ASSERT_TRUE(form->Browser()->Righe().Locate(QStringLiteral("ID"), 4));
    const QString photo = inst.photoPath(QStringLiteral("12:30.jpg"));
    zsv::imaging::CreaMiniatura(photo);
    EXPECT_EQ(zsv::imaging::GetFileMiniatura(photo),
              inst.scanDir() + QStringLiteral("/miniature/12:30.tbn"));
    ASSERT_TRUE(QFile::exists(zsv::imaging::GetFileMiniatura(photo)));

    QString caption;
    whenModal([&](QWidget* w) { caption = w->windowTitle(); });
    form->ActionApriFotoExecute();
    EXPECT_EQ(caption, QStringLiteral("12:30.jpg"));

    dialogs.answers = {QStringLiteral("segreta")};
    form->ActionDeleteExecute();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
    EXPECT_EQ(rows(), QStringLiteral("1,2,3"));
    EXPECT_FALSE(QFile::exists(photo));
    EXPECT_TRUE(QFile::exists(del(QStringLiteral("12:30.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(inst.scanDir() + QStringLiteral("/12:immagini_del")));
    EXPECT_FALSE(QFile::exists(zsv::imaging::GetFileMiniatura(photo)));
}

// The window closes while a confirmed delete is out, its row gone and its file not moved yet:
// the close waits for the move, so the photo is in immagini_del and nowhere else.
TEST_F(Actions, ClosingDuringADeleteFinishesItsFiles) {
    const QString photo = inst.photoPath(QStringLiteral("a1.jpg"));
    zsv::imaging::CreaMiniatura(photo);
    Gate gate;
    bool closing = false;
    form->Azioni()->SetDopoRiga(gate.waiter());
    openWhenClosing(form->Azioni(), gate, closing);
    dialogs.answers = {QStringLiteral("segreta")};
    form->ActionDeleteExecute();
    // The row is gone; the files wait.
    ASSERT_TRUE(gate.waitReached());
    closing = true;
    form->close();
    form.reset();
    EXPECT_EQ(rows(), QStringLiteral("2,3"));
    EXPECT_FALSE(QFile::exists(photo));
    EXPECT_EQ(asideEntries(), QStringList{"a1.jpg"});
    EXPECT_FALSE(QFile::exists(zsv::imaging::GetFileMiniatura(photo)));
}

// A delete confirmed while a turn of another photo runs, then the close: neither is dropped.
TEST_F(Actions, ClosingWithADeleteBehindATurnFinishesBoth) {
    const QString turned = inst.photoPath(QStringLiteral("a1.jpg"));
    const QString deleted = inst.photoPath(QStringLiteral("a2.jpg"));
    Gate gate;
    bool closing = false;
    zsv::imaging::setTurnReadyHook([wait = gate.waiter()](const QString&) { wait(); });
    openWhenClosing(form->Azioni(), gate, closing);
    form->Browser()->Righe().First();
    form->ButtonRotateClick();
    form->Browser()->Righe().MoveTo(1);
    ASSERT_EQ(currentId(), 2);
    dialogs.answers = {QStringLiteral("segreta")};
    form->ActionDeleteExecute();
    // The row's answer is in: the delete's files are all that is left of it.
    ASSERT_TRUE(waitWorkerIdle(*form));
    closing = true;
    form->close();
    form.reset();
    EXPECT_EQ(rows(), QStringLiteral("1,3"));
    EXPECT_FALSE(QFile::exists(deleted));
    EXPECT_TRUE(QFile::exists(del(QStringLiteral("a2.jpg"))));
    const QImage image(turned);
    EXPECT_EQ(image.size(), QSize(120, 160));
    EXPECT_EQ(colourAt(image, 0.9, 0.1), 'R');
    EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
}

// Another viewer deletes or replaces the photo while this one turns it: the turn gives up, the
// photo stays in exactly one place and no turned copy comes back into the folder.
TEST_F(Actions, ATurnGivesUpWhenThePhotoWentOrChangedMeanwhile) {
    const QString photo = inst.photoPath(QStringLiteral("a1.jpg"));
    const QString thumb = zsv::imaging::GetFileMiniatura(photo);
    enum class Other { Deletes, Replaces, Touches };
    const struct {
        const char* name;
        Other other;
        bool deleted;
    } cases[] = {{"deleted by another viewer", Other::Deletes, true},
                 {"replaced by another photo", Other::Replaces, false},
                 {"changed in place (a new time)", Other::Touches, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(photo);
        writeQuadrantJpeg(photo, QSize(160, 120));
        zsv::imaging::CreaMiniatura(photo);
        QDir(inst.scanDir() + QStringLiteral("/immagini_del")).removeRecursively();
        QByteArray other;
        zsv::imaging::setTurnReadyHook([&](const QString&) {
            if (c.other == Other::Touches) {
                QFile f(photo);
                f.open(QIODevice::ReadOnly);
                other = f.readAll();
                f.close();
                const timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 60, 0}};
                ::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), later, 0);
                return;
            }
            if (c.deleted) {
                // What the other viewer does: the row, the photo aside, its thumbnail.
                inst.archive().exec(QStringLiteral("DELETE FROM ZOLITEMPHOTO WHERE ID=1"));
                SpostaFotoEliminata(photo);
                QFile::remove(thumb);
                return;
            }
            const QString next = photo + QStringLiteral(".nuova");
            writeQuadrantJpeg(next, QSize(200, 100));
            QFile f(next);
            f.open(QIODevice::ReadOnly);
            other = f.readAll();
            f.close();
            ::rename(QFile::encodeName(next).constData(), QFile::encodeName(photo).constData());
        });
        dialogs.boxes.clear();
        form->Browser()->Righe().First();
        ASSERT_EQ(currentId(), 1);
        form->ButtonRotateClick();
        EXPECT_TRUE(attendiArchivio(form));
        zsv::imaging::setTurnReadyHook({});
        ASSERT_EQ(dialogs.boxes.size(), 1);
        EXPECT_EQ(dialogs.boxes[0].text,
                  QStringLiteral("Operazione fallita\r\nLa foto %1 è stata spostata o modificata "
                                 "da un altro programma durante la rotazione: non è stata ruotata")
                      .arg(photo));
        if (c.deleted) {
            EXPECT_FALSE(QFile::exists(photo));
            EXPECT_FALSE(QFile::exists(thumb));
            const QImage aside(del(QStringLiteral("a1.jpg")));
            EXPECT_EQ(aside.size(), QSize(160, 120));
            EXPECT_EQ(colourAt(aside, 0.1, 0.1), 'R');
            inst.addPhoto([] {
                Photo p;
                p.id = 1;
                p.codice = QStringLiteral("A");
                p.nomeFile = QStringLiteral("a1.jpg");
                p.dataOra = QDateTime(QDate(2024, 1, 1), QTime(9, 59));
                return p;
            }(), false);
            form->ActionRefreshExecute();
            EXPECT_TRUE(attendiArchivio(form));
        } else {
            QFile f(photo);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), other);
        }
        const QStringList left = QDir(inst.scanDir()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left.filter(QStringLiteral("a1.jpg")),
                  c.deleted ? QStringList() : QStringList{"a1.jpg"});
    }
}

// What can be known before the row goes is checked first: with no immagini_del to be had, nothing
// is deleted and the user is told why.
TEST_F(Actions, ADeleteThatCouldNotMoveThePhotoDeletesNothing) {
    const QString aside = inst.scanDir() + QStringLiteral("/immagini_del");
    {
        // A file where the folder should be: it cannot be made.
        QFile f(aside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    dialogs.answers = {QStringLiteral("segreta")};
    form->ActionDeleteExecute();
    EXPECT_TRUE(attendiArchivio(form));
    EXPECT_EQ(dialogs.texts(),
              QStringList{QStringLiteral("Foto non eliminata\r\nCartella %1 non trovata").arg(aside)});
    EXPECT_EQ(rows(), QStringLiteral("1,2,3"));
    EXPECT_TRUE(QFile::exists(inst.photoPath(QStringLiteral("a1.jpg"))));
    EXPECT_EQ(currentId(), 1);
}

// A turn or delete that ends after a newer filter was asked for leaves the view to that request:
// it ends on the newest filter's first page, not on the old page number of the new filter.
TEST_F(Actions, AnActionEndingDuringANewerLoadLeavesTheViewToIt) {
    for (int i = 1; i <= 3; ++i) {
        Photo p;
        p.id = 10 + i;
        p.codice = QStringLiteral("B");
        p.nomeFile = QStringLiteral("b%1.jpg").arg(i);
        p.dataOra = QDateTime(QDate(2024, 1, 1), QTime(10, 0)).addSecs(-60 * i);
        inst.addPhoto(p, true, QSize(160, 120));
    }
    TBrowserFoto* browser = form->Browser();
    browser->ImpostaSceltaFotoPerPagina(TBrowserFoto::kPers);
    browser->ImpostaFotoPersonalizzate(QStringLiteral("1"));
    for (const bool turn : {true, false}) {
        SCOPED_TRACE(turn ? "turn" : "delete");
        TFiltro a;
        a.CodiceItem = QStringLiteral("A");
        form->ImpostaFiltro(a);
        browser->AggiornaPagina(3);
        ASSERT_TRUE(attendiArchivio(form));
        ASSERT_EQ(browser->Pagina(), 3);
        const int before = currentId();
        Gate gate;
        blockWorker(*form, gate);
        if (turn) {
            form->ButtonRotateClick();
        } else {
            dialogs.answers = {QStringLiteral("segreta")};
            form->ActionDeleteExecute();
        }
        ASSERT_TRUE(form->Azioni()->InCorso());
        TFiltro b;
        b.CodiceItem = QStringLiteral("B");
        form->ImpostaFiltro(b);
        form->ApplicaFiltro();
        if (turn) {
            // The turn's outcome comes while the new filter waits for the archive.
            QSignalSpy spy(form->Azioni(), &TAzioniFoto::StatoCambiato);
            while (form->Azioni()->InCorso())
                ASSERT_TRUE(spy.wait(10000));
        }
        gate.open();
        ASSERT_TRUE(attendiArchivio(form));
        EXPECT_EQ(browser->Pagina(), 1);
        EXPECT_EQ(browser->Pagine(), 3);
        EXPECT_EQ(currentId(), 11);
        EXPECT_EQ(browser->Filtro().CodiceItem, QStringLiteral("B"));
        EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join(u'|').toStdString();
        if (!turn) {
            EXPECT_EQ(inst.archive().scalar(QStringLiteral("SELECT COUNT(*) FROM ZOLITEMPHOTO WHERE ID=%1").arg(before)),
                      QStringLiteral("0"));
        }
    }
}
