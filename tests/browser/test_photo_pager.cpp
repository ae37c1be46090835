// Pages read through the archive worker hold exactly the rows, in exactly the order, of the
// page statement the window used to run itself, and its count.
#include "platform/ArchiveWorker.h"
#include "browser/PhotoPager.h"
#include "browser/PhotoQuery.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "qks/QKSDBUtility.h"
#include "support/TcpForwarder.h"
#include "support/TempDatabase.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <limits>

using namespace testsupport;

namespace {

// 400 rows in an order unlike their IDs; codes and dates repeat so that many rows of a code
// share their DATAORA; a quarter without classification, every 11th cancelled.
const QString kArchivioGenerato = QStringLiteral(
    "EXECUTE BLOCK AS\n"
    "DECLARE I INTEGER = 1;\n"
    "BEGIN\n"
    "  WHILE (I <= 400) DO BEGIN\n"
    "    INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, DATAORA, TITOLO, CLASSIFICAZIONE, NOMEFILE, "
    "STATUS)\n"
    "    VALUES (MOD(:I * 37, 401), 'C' || MOD(:I, 7),\n"
    "            DATEADD(MOD(:I, 5) MINUTE TO TIMESTAMP '2020-01-01 10:00:00'),\n"
    "            IIF(MOD(:I, 3) = 0, 'vista mare', 'porto'),\n"
    "            IIF(MOD(:I, 4) = 0, NULL, 'K' || MOD(:I, 4)), 'f' || :I || '.jpg',\n"
    "            IIF(MOD(:I, 11) = 0, 'ANNULLATO', 'ATTIVO'));\n"
    "    I = I + 1;\n"
    "  END\n"
    "END");

TFiltro filtro(const QString& codice, const QString& titolo, const QString& classificazione) {
    TFiltro f;
    f.CodiceItem = codice;
    f.Titolo = titolo;
    f.Classificazione = classificazione;
    return f;
}

// What the window showed for a page before: the designed count, then the designed page
// statement around the designed photo statement, with a page past the end giving the last one.
struct PaginaProgettata {
    int conta = 0;
    QList<QList<QVariant>> righe;
};

PaginaProgettata progettata(fb::Database& db, const TFiltro& f, int pagina, int size) {
    PaginaProgettata p;
    const QStringList base = ComponiQueryFoto(f);
    fb::Transaction tr(db);
    tr.start();
    p.conta = ContaRecord(base, tr);
    if (p.conta == 0)
        return p;
    pagina = qMin(pagina, NumeroPagine(p.conta, size));
    fb::Statement st(db, tr);
    st.prepare(ComponiQueryPagina(base, size, CalcolaSkip(pagina, size)));
    for (st.execute(); !st.eof(); st.next())
        p.righe.append(st.row());
    return p;
}

// Fills the archive with the generated rows: one statement (its ";" are inside the block), not
// through exec, which splits on them.
void genera(fb::Database& db) {
    execStatement(db, kArchivioGenerato);
}

class PhotoPagerTest : public ::testing::Test {
protected:
    PhotoPagerTest() {
        db = archivio.connect();
        genera(db);
        worker = std::make_unique<zsv::ArchiveWorker>(db.sameSettings());
        pager = std::make_unique<zsv::PhotoPager>(*worker);
        // As if a listener of the table's changes were up: the list stands until one comes.
        pager->Watch().watching(true);
    }
    ~PhotoPagerTest() override {
        pager.reset();
        worker.reset();
    }
    // Waits for the answer of the newest request.
    std::optional<zsv::PhotoPage> attendi() {
        QSignalSpy pronta(pager.get(), &zsv::PhotoPager::PageReady);
        if (!pronta.wait(20000))
            return std::nullopt;
        return pronta.takeLast().at(0).value<zsv::PhotoPage>();
    }
    TempDatabase archivio{Schema::Archive};
    fb::Database db;
    std::unique_ptr<zsv::ArchiveWorker> worker;
    std::unique_ptr<zsv::PhotoPager> pager;
};

} // namespace

TEST_F(PhotoPagerTest, EveryPageHoldsTheRowsOfTheDesignedStatementsInTheirOrder) {
    // The designed statement's text, as the reference the generated ones must stay equal to.
    ASSERT_EQ(
        ComponiQueryPagina(ComponiQueryFoto(filtro("C3", "", "")), 7, 14).join(u'\n'),
        QStringLiteral("SELECT FIRST 7 SKIP 14 * FROM(\nSELECT\n  *\nFROM\n  ZOLITEMPHOTO\nWHERE\n"
                       "  STATUS='ATTIVO'\n  AND\n  CODICEITEM='C3'\nORDER BY\n  CODICEITEM,\n"
                       "  DATAORA DESC\n)"));
    const QList<TFiltro> filtri{filtro("", "", ""),       filtro("C3", "", ""),
                                filtro("", "mare", ""),   filtro("", "", "K1"),
                                filtro("", "o", ""),      filtro("C2", "mare", "K2"),
                                filtro("NESSUNO", "", "")};
    int confronti = 0;
    for (const TFiltro& f : filtri) {
        for (const int size : {1, 7, 24, 50, 1000}) {
            pager->Load(f, 1, size);
            auto prima = attendi();
            ASSERT_TRUE(prima);
            const int pagine = NumeroPagine(prima->count, size);
            for (const int pagina : {1, qMax(1, pagine / 2), qMax(1, pagine), pagine + 1}) {
                SCOPED_TRACE(QStringLiteral("filtro %1/%2/%3, %4 per pagina, pagina %5")
                                 .arg(f.CodiceItem, f.Titolo, f.Classificazione)
                                 .arg(size)
                                 .arg(pagina)
                                 .toStdString());
                pager->ShowPage(pagina, size);
                const auto p = attendi();
                ASSERT_TRUE(p);
                const PaginaProgettata attesa = progettata(db, f, pagina, size);
                EXPECT_EQ(p->count, attesa.conta);
                EXPECT_EQ(p->rows, attesa.righe);
                EXPECT_EQ(p->page, attesa.conta ? qMin(pagina, pagine) : 0);
                ++confronti;
            }
        }
    }
    // The generated archive really has what the cases are about.
    EXPECT_EQ(archivio.scalar("SELECT COUNT(*) FROM ZOLITEMPHOTO WHERE STATUS='ANNULLATO'"), "36");
    EXPECT_EQ(archivio.scalar("SELECT COUNT(*) FROM ZOLITEMPHOTO WHERE CLASSIFICAZIONE IS NULL"),
              "100");
    EXPECT_NE(
        archivio.scalar("SELECT FIRST 1 COUNT(*) FROM ZOLITEMPHOTO GROUP BY CODICEITEM, DATAORA "
                        "ORDER BY 1 DESC"),
        "1");
    EXPECT_EQ(confronti, 7 * 5 * 4);
}

TEST_F(PhotoPagerTest, IdsPackedInManyBlocksKeepTheDesignedOrder) {
    fb::Transaction tr(db);
    tr.start();
    QStringList colonne;
    {
        fb::Statement st(db, tr);
        st.prepare(QStringLiteral("SELECT FIRST 1 * FROM ZOLITEMPHOTO"));
        for (const fb::ColumnInfo& c : st.columns())
            colonne << c.name;
    }
    for (const TFiltro& f : {filtro("", "", ""), filtro("", "o", "K1"), filtro("NESSUNO", "", "")}) {
        const QStringList base = ComponiQueryFoto(f);
        QList<qint64> attesi;
        fb::Statement designed(db, tr);
        designed.prepare(base);
        for (designed.execute(); !designed.eof(); designed.next())
            attesi << designed.asInteger(QStringLiteral("ID"));
        // Blocks of 40 bytes hold at most 7 IDs here: the list spans many rows.
        QList<qint64> ids;
        int blocchi = 0;
        fb::Statement st(db, tr);
        st.prepare(ComponiQueryIds(base, colonne, 40));
        for (st.execute(); !st.eof(); st.next(), ++blocchi) {
            EXPECT_LE(st.value(0).toByteArray().size(), 40);
            LeggiBloccoIds(st.value(0).toByteArray(), ids);
        }
        EXPECT_EQ(ids, attesi) << f.Titolo.toStdString();
        EXPECT_GE(blocchi, attesi.size() / 10);
    }
}

TEST(PhotoQuery, BlocksOfIdsAreReadBackOrRefused) {
    const struct {
        const char* blocco;
        QList<qint64> ids;
    } casi[] = {{"", {}},
                {"7", {7}},
                {"1,22,333,", {1, 22, 333}},
                {"-5,0,9223372036854775807,", {-5, 0, 9223372036854775807LL}},
                {"-9223372036854775808", {std::numeric_limits<qint64>::min()}}};
    for (const auto& c : casi) {
        QList<qint64> ids{42}; // appended to, never replaced
        LeggiBloccoIds(c.blocco, ids);
        EXPECT_EQ(ids, QList<qint64>{42} + c.ids) << c.blocco;
    }
    for (const char* rotto : {"1,,2", "1;2", "--3", "4-", ",", "-", "5,-", "9223372036854775808",
                              "99999999999999999999"}) {
        QList<qint64> ids;
        EXPECT_THROW(LeggiBloccoIds(rotto, ids), std::runtime_error) << rotto;
    }
}

TEST_F(PhotoPagerTest, TheFilterIsReadOnceAndPagesOfItNeedNoCount) {
    const TFiltro f = filtro("", "o", "");
    pager->Load(f, 1, 10);
    ASSERT_TRUE(attendi());
    for (const int pagina : {2, 3, 2, 7}) {
        pager->ShowPage(pagina, 10);
        const auto p = attendi();
        ASSERT_TRUE(p);
        EXPECT_EQ(p->page, pagina);
    }
    EXPECT_EQ(pager->FiltersRead(), 1);
    EXPECT_EQ(pager->PagesRead(), 5);
    // Reading the same filter again (the archive changed) is a new read; so is another filter.
    pager->Load(f, 1, 10);
    ASSERT_TRUE(attendi());
    pager->Load(filtro("C1", "", ""), 1, 10);
    ASSERT_TRUE(attendi());
    EXPECT_EQ(pager->FiltersRead(), 3);
}

// A page change shows the archive as it is now: photos filed or removed since the list was read
// appear or vanish and the count follows, as the designed count and page statements give them.
// The list is read again only when a change was noticed, or at every page while nothing
// watches the table.
TEST_F(PhotoPagerTest, APageChangeShowsTheArchiveAsItIsNow) {
    const TFiltro f = filtro("C2", "", "");
    const struct {
        const char* caso;
        bool watched;
        bool noticed;        // the listener heard of the change
        const char* change;  // made by another program before the page change
        int listReads;       // lists read by the page change
    } casi[] = {
        {"nothing changed, watched", true, false, "", 0},
        {"filed, noticed", true, true,
         "INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, DATAORA, STATUS) VALUES "
         "(1001, 'C2', TIMESTAMP '2030-01-01 00:00:00', 'ATTIVO')", 1},
        {"removed, noticed", true, true, "DELETE FROM ZOLITEMPHOTO WHERE ID=1001", 1},
        {"filed, nothing watches", false, false,
         "INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, DATAORA, STATUS) VALUES "
         "(1002, 'C2', TIMESTAMP '2031-01-01 00:00:00', 'ATTIVO')", 1},
        {"cancelled, nothing watches", false, false,
         "UPDATE ZOLITEMPHOTO SET STATUS='ANNULLATO' WHERE ID=1002", 1},
        {"nothing changed, nothing watches", false, false, "", 1},
    };
    pager->Load(f, 1, 10);
    ASSERT_TRUE(attendi());
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        pager->Watch().watching(c.watched);
        // Settled first: starting to watch may itself read the list once.
        pager->ShowPage(1, 10);
        ASSERT_TRUE(attendi());
        if (*c.change)
            archivio.exec(QString::fromLatin1(c.change));
        if (c.noticed)
            pager->Watch().changed();
        const int letti = pager->FiltersRead();
        pager->ShowPage(2, 10);
        const auto p = attendi();
        ASSERT_TRUE(p);
        const PaginaProgettata attesa = progettata(db, f, 2, 10);
        EXPECT_EQ(p->count, attesa.conta);
        EXPECT_EQ(p->rows, attesa.righe);
        EXPECT_EQ(pager->FiltersRead() - letti, c.listReads);
    }
}

// A watched list with no change heard is read again all the same once it is older than its
// bound: a photo filed by a program whose insert posted no event shows then.  The bound is set
// here to what makes each case hold whatever the machine's pace: none at all, or an hour.
TEST_F(PhotoPagerTest, AWatchedListIsReadAgainOnceOlderThanItsBound) {
    const TFiltro f = filtro("C2", "", "");
    const struct {
        const char* caso;
        std::chrono::milliseconds bound;
        int listReads; // by the page change
    } casi[] = {
        {"younger than its bound: it stands", std::chrono::hours(1), 0},
        {"older than its bound: read again", std::chrono::milliseconds(0), 1},
    };
    qint64 id = 3000;
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        pager->SetMaxListAge(c.bound);
        pager->Load(f, 1, 10);
        const auto prima = attendi();
        ASSERT_TRUE(prima);
        // Filed at the head of the filter; no event comes for it.
        archivio.exec(QStringLiteral("INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, DATAORA, STATUS) "
                                     "VALUES (%1, 'C2', TIMESTAMP '2040-01-01 00:00:00', 'ATTIVO')")
                          .arg(id++));
        const int letti = pager->FiltersRead();
        pager->ShowPage(1, 10);
        const auto p = attendi();
        ASSERT_TRUE(p);
        EXPECT_EQ(pager->FiltersRead() - letti, c.listReads);
        if (c.listReads) {
            const PaginaProgettata attesa = progettata(db, f, 1, 10);
            EXPECT_EQ(p->count, attesa.conta);
            EXPECT_EQ(p->rows, attesa.righe);
        } else {
            EXPECT_EQ(p->count, prima->count);
            EXPECT_EQ(p->rows, prima->rows);
        }
    }
}

TEST_F(PhotoPagerTest, APageReadAheadIsShownWithoutReadingItAgain) {
    pager->Load(filtro("", "o", ""), 1, 10);
    ASSERT_TRUE(attendi());
    QSignalSpy avanti(pager.get(), &zsv::PhotoPager::PageAhead);
    pager->ReadAhead(2, 10);
    ASSERT_TRUE(avanti.wait(20000));
    const int lette = pager->PagesRead();
    pager->ShowPage(2, 10);
    const auto p = attendi();
    ASSERT_TRUE(p);
    EXPECT_EQ(pager->PagesRead(), lette);
    EXPECT_EQ(p->rows, progettata(db, filtro("", "o", ""), 2, 10).righe);
    EXPECT_EQ(p->rows, avanti.at(0).at(0).value<zsv::PhotoPage>().rows);

    // A page asked for right after is not held up by a read ahead: that one never starts.
    avanti.clear();
    const int annullate = worker->JobsCancelled();
    pager->ReadAhead(3, 10);
    pager->ShowPage(5, 10);
    ASSERT_TRUE(attendi());
    EXPECT_FALSE(avanti.wait(2 * zsv::PhotoPager::kRitardoAvantiMs));
    EXPECT_EQ(pager->PagesRead(), lette + 1);
    EXPECT_EQ(worker->JobsCancelled(), annullate);

    // While nothing watches the table the next page is still read ahead (its thumbnails are
    // made early), and shown only after the list is read again.
    pager->Watch().watching(false);
    avanti.clear();
    pager->ReadAhead(6, 10);
    ASSERT_TRUE(avanti.wait(20000));
    const int liste = pager->FiltersRead();
    pager->ShowPage(6, 10);
    const auto sesta = attendi();
    ASSERT_TRUE(sesta);
    EXPECT_EQ(pager->FiltersRead(), liste + 1);
    EXPECT_EQ(sesta->rows, progettata(db, filtro("", "o", ""), 6, 10).righe);
}

// The server restarted while the pager was idle (the connection cut and the server back): the
// next page is read on a new attachment, with no error for the window.
TEST(PhotoPagerNetwork, APageAfterTheConnectionDiedWhileIdleIsReadOnANewAttachment) {
    if (testServerHost().isEmpty())
        GTEST_SKIP() << "needs the loopback server (ZSV_TEST_SERVER)";
    TempDatabase archivio(Schema::Archive, Access::Server);
    fb::Database db = archivio.connect();
    genera(db);
    TcpForwarder link(testServerEndpoint().host, testServerEndpoint().port);
    fb::Database impostazioni = archivio.settingsVia(link);
    zsv::ArchiveWorker worker(std::move(impostazioni));
    zsv::PhotoPager pager(worker);
    pager.Watch().watching(true);
    QSignalSpy pronte(&pager, &zsv::PhotoPager::PageReady);
    QSignalSpy fallite(&pager, &zsv::PhotoPager::LoadFailed);
    pager.Load(filtro("C3", "", ""), 1, 5);
    ASSERT_TRUE(pronte.wait(20000));

    link.cut();
    link.restore();
    pager.ShowPage(2, 5);
    ASSERT_TRUE(pronte.wait(20000)) << (fallite.isEmpty() ? std::string()
                                                          : fallite.at(0).at(0).toString().toStdString());
    EXPECT_TRUE(fallite.isEmpty());
    EXPECT_EQ(pronte.last().at(0).value<zsv::PhotoPage>().rows,
              progettata(db, filtro("C3", "", ""), 2, 5).righe);
    EXPECT_EQ(pager.FiltersRead(), 1);
}
