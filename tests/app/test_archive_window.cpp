// The window and an archive server that stops answering: the window stays usable and says so,
// actions on the row being replaced do nothing, closing ends within its limit, and once the
// server answers again the next request works.
#include "AttesaArchivio.h"
#include "app/AvvioViewer.h"
#include "app/FormMain.h"
#include "external/FormRicerca.h"
#include "browser/BrowserFoto.h"
#include "qks/QKSTabX.h"
#include "viewer/FormFoto.h"
#include "support/Installation.h"
#include "support/RecordingDialogs.h"
#include "support/TcpForwarder.h"
#include "ui/ActivityIndicator.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testsupport;

namespace {

const QString kNonRisponde = QStringLiteral("Il server dell'archivio non risponde");

// The viewer on the loopback server, its archive reached through a forwarder.
class ArchiveWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (testServerHost().isEmpty())
            GTEST_SKIP() << "ZSV_TEST_SERVER not set";
        inst = std::make_unique<Installation>(Access::Server);
        inst->writeServerIni(testServerHost(), {QStringLiteral("CERCAVIEWER_CODICESITUAZIONE=1"),
                                                QStringLiteral("CERCAVIEWER_CONTROLLOCODICE=DEMO")});
        inst->archive().exec(QStringLiteral(
            "CREATE TABLE ARTICOLI (CODICE VARCHAR(20), DESCRIZIONE VARCHAR(60));"
            "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, CONTROLLOCODICE, TABELLARICERCA, "
            "CAMPORICERCA, CAMPORITORNO, PREFISSORITORNO) VALUES (1, 'DEMO', 'ARTICOLI', "
            "'DESCRIZIONE', 'CODICE', '');"
            "INSERT INTO ARTICOLI VALUES ('A', 'Articolo A');"
            "INSERT INTO ARTICOLI VALUES ('B', 'Bullone B')"));
        link = std::make_unique<TcpForwarder>(testServerEndpoint().host, testServerEndpoint().port);
        inst->setArchive(inst->archive().connectionStringVia(*link));
        inst->addPhotos(QStringLiteral("A"), 30, 1, false);
        inst->addPhotos(QStringLiteral("B"), 3, 101, false);
        form = std::make_unique<TFormMain>(QStringList{});
        form->CheckInit();
        form->show();
        ASSERT_TRUE(attendiArchivio(form));
        filtra(QStringLiteral("A"));
        ASSERT_TRUE(attendiArchivio(form));
        ASSERT_EQ(form->Browser()->Conta(), 30);
    }
    void TearDown() override {
        if (link)
            link->resume();
        if (form)
            form->close();
    }
    void filtra(const QString& codice) {
        TFiltro f;
        f.CodiceItem = codice;
        form->ImpostaFiltro(f);
        form->ApplicaFiltro();
    }
    bool attendiSilenzio() {
        QSignalSpy spy(form->Browser()->Worker(), &zsv::ArchiveWorker::ServerSilentChanged);
        while (!form->Browser()->Worker()->ServerSilent())
            if (!spy.wait(15000))
                return false;
        return true;
    }
    std::unique_ptr<Installation> inst;
    std::unique_ptr<TcpForwarder> link;
    std::unique_ptr<TFormMain> form;
};

} // namespace

TEST_F(ArchiveWindow, WhileTheServerIsSilentTheWindowAnswersMarksTheOldPageAndSaysSo) {
    RecordingDialogs dialogs;
    link->stall();
    // Returns at once: the statement runs on the archive's thread.
    filtra(QStringLiteral("B"));
    EXPECT_TRUE(form->Browser()->Caricamento());
    EXPECT_TRUE(form->ActivityIndicator->isVisible());
    // The old page stays, marked as being replaced; its row actions are off.
    EXPECT_EQ(form->Browser()->Righe().RecordCount(), 24);
    EXPECT_FALSE(form->TextContaFoto->isEnabled());
    EXPECT_FALSE(form->Grid->viewport()->isEnabled());
    for (QToolButton* b :
         {form->ButtonFoto, form->ButtonNote, form->ButtonRotate, form->ButtonDelete})
        EXPECT_FALSE(b->isEnabled());
    for (QAction* a :
         {form->ActionApriFoto, form->ActionApriNote, form->ActionRotate, form->ActionDelete})
        EXPECT_FALSE(a->isEnabled());
    // Rotate and delete asked for anyway act on nothing: the row under them is being replaced.
    dialogs.answers = {QStringLiteral("segreta")};
    form->ButtonRotateClick();
    form->ActionDeleteExecute();
    EXPECT_TRUE(dialogs.prompts.isEmpty());
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    // Typing and paging go on.
    form->EditFiltroTitolo->setFocus();
    QTest::keyClicks(form->EditFiltroTitolo, QStringLiteral("vi"));
    EXPECT_EQ(form->EditFiltroTitolo->text(), QStringLiteral("vi"));
    // The search it would start is another test's matter: the filter set as it stands stops
    // the typing delay.
    form->Browser()->ImpostaFiltro(form->Browser()->Filtro());
    EXPECT_TRUE(form->ComboPagina->isEnabled());

    ASSERT_TRUE(attendiSilenzio());
    EXPECT_EQ(form->StatusPanel0->text(), kNonRisponde);
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(ArchiveWindow, ClosingWhileTheServerIsSilentEndsWithinThreeSeconds) {
    RecordingDialogs dialogs;
    link->stall();
    filtra(QStringLiteral("B"));
    ASSERT_TRUE(attendiSilenzio());
    QElapsedTimer t;
    t.start();
    form->close();
    const qint64 trascorsi = t.elapsed();
    EXPECT_LT(trascorsi, 3000);
    // The settings could not be stored, and the user is told why.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral("Impostazioni non salvate\r\nIl server del database non risponde"));
    form.reset();
}

TEST_F(ArchiveWindow, OnceTheServerAnswersAgainTheNextRequestWorksAndTheNoticeGoes) {
    link->stall();
    filtra(QStringLiteral("B"));
    ASSERT_TRUE(attendiSilenzio());
    // A newer request while the link is silent, then the link comes back.
    form->EditFiltroCodice->setText(QStringLiteral("A"));
    form->ApplicaFiltro();
    link->resume();
    ASSERT_TRUE(attendiArchivio(form));
    EXPECT_FALSE(form->Browser()->Worker()->ServerSilent());
    EXPECT_EQ(form->Browser()->Conta(), 30);
    EXPECT_EQ(form->StatusPanel0->text(), QStringLiteral("Foto corrente: 1"));
    EXPECT_TRUE(form->ButtonDelete->isEnabled());
    filtra(QStringLiteral("B"));
    ASSERT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->Browser()->Conta(), 3);
}

// A typed filter whose load fails (the server gone): the error is said and the page that was on
// screen is shown again, as the counters still describe it.
TEST_F(ArchiveWindow, ATypedFilterThatCannotBeLoadedLeavesTheOldPageOnScreen) {
    RecordingDialogs dialogs;
    link->cut();
    form->EditFiltroCodice->setFocus();
    QTest::keyClicks(form->EditFiltroCodice, QStringLiteral("X"));
    EXPECT_FALSE(form->Grid->isVisible()); // hidden during the typing delay, as designed
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.boxes.isEmpty(); }, 20000));
    ASSERT_TRUE(attendiArchivio(form));
    EXPECT_TRUE(form->Grid->isVisible());
    EXPECT_EQ(form->Browser()->Righe().RecordCount(), 24);
    EXPECT_EQ(form->Browser()->Conta(), 30);
    // Fields, page list and rows tell the same story: the filter on screen is back in its field.
    EXPECT_EQ(form->EditFiltroCodice->text(), QStringLiteral("A"));
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("1"));
    link->restore();
}

// The photo window's size is known since start-up: the window opens while the archive is held
// at a stalled link, and the size chosen in it is stored once the server answers again.
TEST_F(ArchiveWindow, ThePhotoWindowOpensWhileTheServerIsSilent) {
    RecordingDialogs dialogs;
    form->Browser()->Righe().First();
    writeQuadrantJpeg(inst->photoPath(form->Browser()->Righe().Value(QStringLiteral("NOMEFILE")).toString()),
                      QSize(64, 48));
    link->stall();
    // A last resort, so that a window that did wait for the archive ends the test instead of
    // holding it: the link comes back after a while.
    std::atomic<bool> ripresa{false};
    std::thread salvagente([&] {
        for (int i = 0; i < 200 && !ripresa; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!ripresa.exchange(true))
            link->resume();
    });
    bool apertaInSilenzio = false;
    QTimer::singleShot(50, [&] {
        auto* viewer = qobject_cast<TFormFoto*>(QApplication::activeModalWidget());
        if (!viewer)
            return;
        apertaInSilenzio = !ripresa;
        viewer->ActionIngrandisciExecute();
        viewer->close();
    });
    form->ActionApriFotoExecute();
    if (!ripresa.exchange(true))
        link->resume();
    salvagente.join();
    EXPECT_TRUE(apertaInSilenzio);
    ASSERT_TRUE(attendiArchivio(form));
    fb::Database db = inst->archive().connect();
    TQKSTabX store;
    store.SetDatabase(&db);
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("ZolScanViewer_Foto_Ridimensionamento"), 1),
              QStringLiteral("1"));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

// A page change while another one is on its way: only the newest is shown.
TEST_F(ArchiveWindow, ANewerPageSupersedesTheOneOnItsWay) {
    link->stall();
    form->CaricaPagina(2);
    filtra(QStringLiteral("B"));
    link->resume();
    ASSERT_TRUE(attendiArchivio(form));
    EXPECT_EQ(form->Browser()->Conta(), 3);
    EXPECT_EQ(form->Browser()->Righe().RecordCount(), 3);
    EXPECT_EQ(form->ComboPagina->currentText(), QStringLiteral("1"));
}

// The lookup window with its statement held at a silent server: the window answers, says so,
// and the choice made meanwhile is of the text typed last, once its rows come.
TEST_F(ArchiveWindow, TheLookupAnswersWhileTheServerIsSilentAndChoosesFromTheNewestText) {
    RecordingDialogs dialogs;
    TFormRicerca r(form.get());
    r.SetDatiRicerca(form->Avvio().DatiRicerca());
    r.SetArchivio(form->Browser()->Worker());
    r.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.InCorso(); }, 20000));
    ASSERT_EQ(r.DBGrid->model()->rowCount(), 2);

    link->stall();
    r.EditRicerca->setText(QStringLiteral("Articolo"));
    r.EseguiRicerca();
    EXPECT_TRUE(r.InCorso());
    // The old rows stay, greyed, and a double click on one chooses nothing, not even once the
    // new rows are there.
    EXPECT_EQ(r.DBGrid->model()->rowCount(), 2);
    EXPECT_TRUE(r.DBGrid->model()->data(r.DBGrid->model()->index(0, 0), Qt::ForegroundRole).isValid());
    const QRect riga = r.DBGrid->visualRect(r.DBGrid->model()->index(1, 0));
    QTest::mouseDClick(r.DBGrid->viewport(), Qt::LeftButton, {}, riga.center());
    link->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.InCorso(); }, 20000));
    EXPECT_EQ(r.DBGrid->model()->rowCount(), 1);
    QTest::qWait(100);
    EXPECT_TRUE(r.isVisible());

    link->stall();
    r.EditRicerca->setText(QStringLiteral("Articolo"));
    r.EseguiRicerca();
    // Typing goes on: a newer text replaces the search held at the server.
    r.EditRicerca->setFocus();
    QTest::keyClicks(r.EditRicerca, QStringLiteral("x"));
    r.EditRicerca->setText(QStringLiteral("Bullone"));
    r.EseguiRicerca();
    // Enter now chooses from the rows of "Bullone", once they are there.
    QTest::keyClick(r.DBGrid, Qt::Key_Return);
    EXPECT_TRUE(r.isVisible());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return r.LabelStato->text() == kNonRisponde; }, 15000));
    EXPECT_TRUE(r.isVisible());

    link->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.isVisible(); }, 20000));
    EXPECT_EQ(r.result(), QDialog::Accepted);
    EXPECT_EQ(r.Ritorno(), QStringLiteral("B"));
    EXPECT_EQ(r.DBGrid->model()->rowCount(), 1);
    EXPECT_TRUE(r.LabelStato->text().isEmpty());
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(ArchiveWindow, ALookupLeftHeldAtASilentServerDoesNotHoldTheClose) {
    RecordingDialogs dialogs;
    {
        TFormRicerca r(form.get());
        r.SetDatiRicerca(form->Avvio().DatiRicerca());
        r.SetArchivio(form->Browser()->Worker());
        link->stall();
        r.show();
        EXPECT_TRUE(r.InCorso());
        r.ButtonAnnulla->click();
        EXPECT_FALSE(r.isVisible());
    }
    QElapsedTimer t;
    t.start();
    form->close();
    EXPECT_LT(t.elapsed(), 3000);
    form.reset();
}

// "Ritorna" while the archive server is silent: the failure box comes only once the write is
// known never to commit, and the link coming back writes nothing; "Annulla" then leaves the
// calling program's row as it was.
TEST_F(ArchiveWindow, AWriteBackReportedFailedAtASilentServerNeverCommitsLater) {
    form->close();
    form.reset();
    inst->archive().exec(
        QStringLiteral("INSERT INTO ZOLVIEWERCALL (ID, CODICEITEM, IDFOTOSCELTA) VALUES (1, 'A', NULL)"));
    const auto scelta = [&] {
        return inst->archive().scalar(QStringLiteral("SELECT IDFOTOSCELTA FROM ZOLVIEWERCALL WHERE ID=1"));
    };
    RecordingDialogs dialogs;
    form = std::make_unique<TFormMain>(QStringList{"UTENTE=1", "DITTA=01", "ZOLVIEWERCALL=1"});
    form->CheckInit();
    form->show();
    ASSERT_TRUE(attendiArchivio(form));
    ASSERT_TRUE(form->Browser()->HaRiga());
    link->stall();
    form->ButtonRitorna->click();
    QElapsedTimer t;
    t.start();
    while (dialogs.boxes.isEmpty() && t.elapsed() < 30000)
        QTest::qWait(50);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].kind, zsv::BoxKind::Error);
    EXPECT_EQ(dialogs.boxes[0].text,
              QStringLiteral("Fallito aggiornamento ZOLVIEWERCALL\r\n") + kNonRisponde);
    EXPECT_TRUE(form->isVisible());
    // What the link held reaches the server now: the write must not be among it.
    link->resume();
    QTest::qWait(3000);
    EXPECT_EQ(scelta(), QString());
    form->ButtonAnnulla->click();
    EXPECT_EQ(form->ExitCode(), 1);
    QTest::qWait(1000);
    EXPECT_EQ(scelta(), QString());
}
