// The photo browser without a window: a filter gives its count and pages, a page past the end
// gives the last one, a deleted row leaves the list with its neighbour current, quick edits
// make one read, and a failed load keeps the page and the filter on screen.
#include "browser/BrowserFoto.h"
#include "browser/PagineModel.h"
#include "browser/PhotoQuery.h"
#include "browser/SchemaFoto.h"
#include "platform/ArchiveWorker.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "qks/QKSDBUtility.h"
#include "support/TcpForwarder.h"
#include "support/TempDatabase.h"

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// 60 rows: 30 of code A, 20 of B, 10 of C; titles alternate, every 7th row is cancelled.
const QString kArchivio = QStringLiteral(
    "EXECUTE BLOCK AS\n"
    "DECLARE I INTEGER = 1;\n"
    "BEGIN\n"
    "  WHILE (I <= 60) DO BEGIN\n"
    "    INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, DATAORA, TITOLO, NOMEFILE, STATUS)\n"
    "    VALUES (:I, IIF(:I <= 30, 'A', IIF(:I <= 50, 'B', 'C')),\n"
    "            DATEADD(:I MINUTE TO TIMESTAMP '2021-05-01 08:00:00'),\n"
    "            IIF(MOD(:I, 2) = 0, 'porto', 'faro'), 'f' || :I || '.jpg',\n"
    "            IIF(MOD(:I, 7) = 0, 'ANNULLATO', 'ATTIVO'));\n"
    "    I = I + 1;\n"
    "  END\n"
    "END");

void genera(fb::Database& db) {
    execStatement(db, kArchivio);
}

TFiltro filtro(const QString& codice, const QString& titolo = {}) {
    TFiltro f;
    f.CodiceItem = codice;
    f.Titolo = titolo;
    return f;
}

// The count the designed statement gives for a filter.
int contaProgettata(fb::Database& db, const TFiltro& f) {
    fb::Transaction tr(db);
    tr.start();
    return ContaRecord(ComponiQueryFoto(f), tr);
}

class BrowserFoto : public ::testing::Test {
protected:
    explicit BrowserFoto(Access access = Access::Embedded) : archivio(Schema::Archive, access) {}

    void SetUp() override {
        db = archivio.connect();
        genera(db);
        avvia(db);
    }

    void avvia(const fb::Database& impostazioni) {
        browser.Collega(impostazioni, archivio.dir() + QStringLiteral("/"));
        browser.PreparaTabellaFoto(db);
        browser.ImpostaSceltaFotoPerPagina(QStringLiteral("Pers."));
        browser.ImpostaFotoPersonalizzate(QStringLiteral("8"));
        browser.SorvegliaArchivio();
        // The photo table's trigger made and its event listened to.
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser.Pager()->Watched(); }, 20000));
    }

    // Waits for the answer to the newest request; true when a page came.
    bool attendi() {
        QSignalSpy mostrata(&browser, &TBrowserFoto::PaginaMostrata);
        QSignalSpy fallita(&browser, &TBrowserFoto::CaricamentoFallito);
        const quint64 richiesta = browser.UltimaRichiesta();
        const auto risposta = [&] {
            for (const QSignalSpy* s : {&mostrata, &fallita})
                for (const QList<QVariant>& a : *s)
                    if (a.at(0).toULongLong() >= richiesta)
                        return true;
            return false;
        };
        EXPECT_TRUE(QTest::qWaitFor(risposta, 20000));
        return !mostrata.isEmpty();
    }

    QList<qint64> ids() const {
        QList<qint64> l;
        for (int r = 0; r < browser.Righe().RecordCount(); ++r)
            l << browser.Righe().Value(r, QStringLiteral("ID")).toLongLong();
        return l;
    }

    TempDatabase archivio;
    fb::Database db;
    TBrowserFoto browser;
};

} // namespace

TEST_F(BrowserFoto, AFilterGivesTheDesignedCountItsPagesAndAPagePastTheEndGivesTheLast) {
    const struct {
        const char* codice;
        const char* titolo;
        int pagina;      // asked for
        int paginaVista; // shown
        int righe;       // on that page
    } casi[] = {
        {"A", "", 1, 1, 8},  {"A", "", 4, 4, 2},   {"A", "", 99, 4, 2}, {"B", "porto", 2, 2, 1},
        {"C", "faro", 1, 1, 5}, {"Z", "", 1, 0, 0},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.codice) + "/" + c.titolo + " p" + std::to_string(c.pagina));
        const TFiltro f = filtro(QString::fromLatin1(c.codice), QString::fromLatin1(c.titolo));
        browser.ImpostaFiltro(f);
        browser.AggiornaPagina(c.pagina);
        ASSERT_TRUE(attendi());
        const int conta = contaProgettata(db, f);
        EXPECT_EQ(browser.Conta(), conta);
        EXPECT_EQ(browser.Pagine(), NumeroPagine(conta, 8));
        EXPECT_EQ(browser.ModelloPagine()->rowCount(), qMax(1, browser.Pagine()));
        EXPECT_EQ(browser.Pagina(), c.paginaVista);
        EXPECT_EQ(browser.Righe().RecordCount(), c.righe);
        EXPECT_EQ(browser.HaRiga(), c.righe > 0);
        // The grid's model and its one selection model stand on the buffer's current row.
        if (c.righe > 0) {
            EXPECT_EQ(browser.Selezione()->currentIndex().row(), browser.Righe().CurrentRow());
        }
    }
}

TEST_F(BrowserFoto, ATurnRereadsThePageADeletedRowLeavesTheListAndItsNeighbourIsCurrent) {
    browser.ImpostaFiltro(filtro(QStringLiteral("A")));
    browser.ApplicaFiltro();
    ASSERT_TRUE(attendi());
    // A turn reads the page on screen again, its row kept current; nothing changed in the
    // table, so the filter's list is not read again.
    const int filtriLetti = browser.Pager()->FiltersRead();
    browser.Righe().Last();
    const qint64 ultima = browser.IdCorrente().toLongLong();
    browser.RileggiPagina({zsv::PageCursor::Mode::Id, ultima});
    ASSERT_TRUE(attendi());
    EXPECT_EQ(browser.IdCorrente().toLongLong(), ultima);
    EXPECT_EQ(browser.Pager()->FiltersRead(), filtriLetti);

    const int conta = browser.Conta();
    const QList<qint64> prima = ids();
    ASSERT_GE(prima.size(), 3);
    const qint64 tolta = prima[1];
    archivio.exec(QStringLiteral("DELETE FROM ZOLITEMPHOTO WHERE ID=%1").arg(tolta));
    browser.TogliRiga(tolta, {zsv::PageCursor::Mode::Id, prima[2]});
    ASSERT_TRUE(attendi());
    EXPECT_EQ(browser.Conta(), conta - 1);
    EXPECT_FALSE(ids().contains(tolta));
    EXPECT_EQ(ids().mid(0, 2), (QList<qint64>{prima[0], prima[2]}));
    EXPECT_EQ(browser.IdCorrente().toLongLong(), prima[2]);
}

// Photos filed and removed by other programs: the table's event says so, and the next page
// change shows the archive as the designed count and page statements give it.
TEST_F(BrowserFoto, APageChangeAfterOthersChangedTheTableShowsItAsItIsNow) {
    browser.ImpostaFiltro(filtro(QStringLiteral("A")));
    browser.ApplicaFiltro();
    ASSERT_TRUE(attendi());
    const quint64 notati = browser.Pager()->ChangesNoticed();
    archivio.exec(QStringLiteral(
        "INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, DATAORA, STATUS) VALUES "
        "(501, 'A', TIMESTAMP '2030-01-01 00:00:00', 'ATTIVO');"
        "DELETE FROM ZOLITEMPHOTO WHERE ID=3"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.Pager()->ChangesNoticed() > notati; }, 20000));
    browser.VaiAPagina(2);
    ASSERT_TRUE(attendi());
    const TFiltro f = filtro(QStringLiteral("A"));
    EXPECT_EQ(browser.Conta(), contaProgettata(db, f));
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(ComponiQueryPagina(ComponiQueryFoto(f), 8, CalcolaSkip(2, 8)));
    QList<qint64> progettati;
    for (st.execute(); !st.eof(); st.next())
        progettati << st.asInteger(QStringLiteral("ID"));
    EXPECT_EQ(ids(), progettati);
}

TEST_F(BrowserFoto, QuickEditsMakeOneReadOfTheLastText) {
    browser.ImpostaFiltro(filtro(QStringLiteral("A")));
    browser.ApplicaFiltro();
    ASSERT_TRUE(attendi());
    const int letti = browser.Pager()->FiltersRead();
    QSignalSpy attese(&browser, &TBrowserFoto::AttesaFiltro);
    for (const char* testo : {"", "B", "", "C", "B"})
        browser.ModificaCodice(QString::fromLatin1(testo));
    EXPECT_EQ(attese.size(), 5);
    EXPECT_TRUE(browser.RitardoFiltroAttivo());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.RitardoFiltroAttivo(); }, 5000));
    ASSERT_TRUE(attendi());
    EXPECT_EQ(browser.Pager()->FiltersRead(), letti + 1);
    EXPECT_EQ(browser.Conta(), contaProgettata(db, filtro(QStringLiteral("B"))));
}

namespace {


QString triggerFoto(const char* tabella, const char* stato, const char* quando,
                    const char* evento) {
    return QStringLiteral("CREATE TRIGGER ZOLITEMPHOTO_AVVISO FOR %1 %2 %3 POSITION 32000 AS\r\n"
                          "BEGIN\r\n  POST_EVENT '%4';\r\nEND")
        .arg(QLatin1String(tabella), QLatin1String(stato), QLatin1String(quando),
             QLatin1String(evento));
}

// The IDs of a page as the designed count and page statements give it now.
QList<qint64> paginaProgettata(fb::Database& db, const TFiltro& f, int pagina, int size) {
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(ComponiQueryPagina(ComponiQueryFoto(f), size, CalcolaSkip(pagina, size)));
    QList<qint64> l;
    for (st.execute(); !st.eof(); st.next())
        l << st.asInteger(QStringLiteral("ID"));
    return l;
}

} // namespace

// The table counts as watched only when its trigger tells of every change.  A trigger that
// cannot tell (inactive, on another table, for fewer actions, posting another event) or cannot
// be made (a user without the right) leaves the watch off, and every page change reads the
// filter's list again: photos filed by another program, which no event announces, appear.
TEST(BrowserFotoSorveglianza, TheWatchIsTrustedOnlyWhenItsTriggerTellsOfEveryChange) {
    const struct {
        const char* caso;
        QString trigger; // made by the installation before the viewer starts; empty: none
        bool limitato;   // the viewer's user may not alter the table
        bool affidabile;
    } casi[] = {
        {"missing: made and verified", {}, false, true},
        {"made by the installation in another order",
         triggerFoto("ZOLITEMPHOTO", "ACTIVE", "AFTER DELETE OR UPDATE OR INSERT",
                     "ZOLITEMPHOTO_CAMBIATE"),
         false, true},
        {"there, the viewer without rights",
         triggerFoto("ZOLITEMPHOTO", "ACTIVE", "AFTER INSERT OR UPDATE OR DELETE",
                     "ZOLITEMPHOTO_CAMBIATE"),
         true, true},
        {"inactive",
         triggerFoto("ZOLITEMPHOTO", "INACTIVE", "AFTER INSERT OR UPDATE OR DELETE",
                     "ZOLITEMPHOTO_CAMBIATE"),
         false, false},
        {"on another table",
         triggerFoto("TABX", "ACTIVE", "AFTER INSERT OR UPDATE OR DELETE", "ZOLITEMPHOTO_CAMBIATE"),
         false, false},
        {"after insert only",
         triggerFoto("ZOLITEMPHOTO", "ACTIVE", "AFTER INSERT", "ZOLITEMPHOTO_CAMBIATE"), false,
         false},
        {"posting another event",
         triggerFoto("ZOLITEMPHOTO", "ACTIVE", "AFTER INSERT OR UPDATE OR DELETE", "ALTRO_EVENTO"),
         false, false},
        {"missing, the viewer without the right to make it", {}, true, false},
    };
    const TFiltro f = filtro(QStringLiteral("A"));
    for (const auto& c : casi) {
        SCOPED_TRACE(c.caso);
        TempDatabase archivio(Schema::Archive);
        fb::Database db = archivio.connect();
        genera(db);
        if (!c.trigger.isEmpty())
            execStatement(db, c.trigger);
        fb::Database impostazioni = db.sameSettings();
        if (c.limitato) {
            // Every right on the tables, none to alter them.
            for (const char* tabella : {"ZOLITEMPHOTO", "TABX"})
                execStatement(
                    db,
                    QStringLiteral("GRANT ALL ON %1 TO ZSVLIMITATO").arg(QLatin1String(tabella)));
            impostazioni.setParam(QStringLiteral("user_name"), QStringLiteral("ZSVLIMITATO"));
        }
        TBrowserFoto browser;
        browser.Collega(impostazioni, archivio.dir() + QStringLiteral("/"));
        browser.PreparaTabellaFoto(db);
        browser.ImpostaSceltaFotoPerPagina(QStringLiteral("Pers."));
        browser.ImpostaFotoPersonalizzate(QStringLiteral("8"));
        QSignalSpy verificata(&browser, &TBrowserFoto::SorveglianzaVerificata);
        browser.SorvegliaArchivio();
        ASSERT_TRUE(verificata.wait(20000));
        EXPECT_EQ(verificata.at(0).at(0).toBool(), c.affidabile);
        const auto attendi = [&] {
            QSignalSpy mostrata(&browser, &TBrowserFoto::PaginaMostrata);
            const quint64 richiesta = browser.UltimaRichiesta();
            return QTest::qWaitFor(
                [&] {
                    for (const QList<QVariant>& a : mostrata)
                        if (a.at(0).toULongLong() >= richiesta)
                            return true;
                    return false;
                },
                20000);
        };
        if (c.affidabile) {
            // Listened to, and the trigger does post: a change is heard.
            ASSERT_TRUE(QTest::qWaitFor([&] { return browser.Pager()->Watched(); }, 20000));
            const quint64 notati = browser.Pager()->ChangesNoticed();
            archivio.exec(QStringLiteral("UPDATE ZOLITEMPHOTO SET TITOLO='molo' WHERE ID=1"));
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return browser.Pager()->ChangesNoticed() > notati; }, 20000));
            continue;
        }
        browser.ImpostaFiltro(f);
        browser.ApplicaFiltro();
        ASSERT_TRUE(attendi());
        // Another program changes the head of the filter: photos filed, then cancelled (so
        // that a trigger for inserts only misses one); each page change shows the archive as it
        // is now.
        const struct {
            int pagina;
            const char* modifica;
        } giri[] = {
            {2, "INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, DATAORA, STATUS) VALUES "
                "(901, 'A', TIMESTAMP '2030-01-01 00:00:00', 'ATTIVO');"
                "INSERT INTO ZOLITEMPHOTO (ID, CODICEITEM, DATAORA, STATUS) VALUES "
                "(902, 'A', TIMESTAMP '2030-01-02 00:00:00', 'ATTIVO')"},
            {3, "UPDATE ZOLITEMPHOTO SET STATUS='ANNULLATO' WHERE ID IN (901, 902, 30, 29)"},
        };
        for (const auto& g : giri) {
            archivio.exec(QString::fromLatin1(g.modifica));
            browser.VaiAPagina(g.pagina);
            ASSERT_TRUE(attendi());
            EXPECT_EQ(browser.Conta(), contaProgettata(db, f)) << "pagina " << g.pagina;
            QList<qint64> righe;
            for (int r = 0; r < browser.Righe().RecordCount(); ++r)
                righe << browser.Righe().Value(r, QStringLiteral("ID")).toLongLong();
            EXPECT_EQ(righe, paginaProgettata(db, f, g.pagina, 8)) << "pagina " << g.pagina;
        }
        EXPECT_FALSE(browser.Pager()->Watched());
        EXPECT_EQ(archivio.scalar(QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE "
                                                 "RDB$TRIGGER_NAME='ZOLITEMPHOTO_AVVISO'")),
                  c.trigger.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    }
}

// The types the engine stores for the triggers' headers: after insert, update and delete in
// any order is the only one that tells of every change.
TEST(BrowserFotoSorveglianza, TheTriggerTypeIsReadAsTheEngineStoresIt) {
    const struct {
        const char* quando;
        bool ogniModifica;
    } casi[] = {
        {"AFTER INSERT OR UPDATE OR DELETE", true},
        {"AFTER DELETE OR INSERT OR UPDATE", true},
        {"AFTER UPDATE OR DELETE OR INSERT", true},
        {"BEFORE INSERT OR UPDATE OR DELETE", false},
        {"AFTER INSERT OR UPDATE", false},
        {"AFTER UPDATE OR DELETE", false},
        {"AFTER DELETE", false},
        {"BEFORE DELETE", false},
    };
    TempDatabase archivio(Schema::Archive);
    fb::Database db = archivio.connect();
    for (const auto& c : casi) {
        SCOPED_TRACE(c.quando);
        execStatement(db, triggerFoto("ZOLITEMPHOTO", "ACTIVE", c.quando, "ZOLITEMPHOTO_CAMBIATE"));
        const qint64 tipo =
            archivio
                .scalar(QStringLiteral("SELECT RDB$TRIGGER_TYPE FROM RDB$TRIGGERS WHERE "
                                       "RDB$TRIGGER_NAME='ZOLITEMPHOTO_AVVISO'"))
                .toLongLong();
        EXPECT_EQ(DopoOgniModifica(tipo), c.ogniModifica) << tipo;
        fb::Transaction tr(db);
        tr.start();
        EXPECT_EQ(TriggerFotoVerificato(db, tr), c.ogniModifica);
        tr.commit();
        execStatement(db, QStringLiteral("DROP TRIGGER ZOLITEMPHOTO_AVVISO"));
    }
    // Database triggers have types of their own.
    for (const qint64 tipo : {0LL, 8192LL, 8193LL, 8194LL, 16384LL + 114})
        EXPECT_FALSE(DopoOgniModifica(tipo)) << tipo;
}

TEST(PagineModel, ComputesItsItemsAtAnySize) {
    const struct {
        int pagine;
        int righe;
        const char* prima;
        const char* ultima;
    } casi[] = {{0, 1, "0", "0"}, {1, 1, "1", "1"}, {4, 4, "1", "4"}, {50993, 50993, "1", "50993"}};
    TPagineModel m;
    for (const auto& c : casi) {
        m.SetPagine(c.pagine);
        EXPECT_EQ(m.rowCount(), c.righe);
        EXPECT_EQ(m.data(m.index(0), Qt::DisplayRole).toString(), QString::fromLatin1(c.prima));
        EXPECT_EQ(m.data(m.index(c.righe - 1), Qt::DisplayRole).toString(),
                  QString::fromLatin1(c.ultima));
    }
    m.SetPagine(5105);
    EXPECT_EQ(m.data(m.index(TPagineModel::RigaDi(5105)), Qt::DisplayRole).toString(),
              QStringLiteral("5105"));
}

namespace {
// Through a link that can be cut: a load that fails.
class BrowserFotoServer : public BrowserFoto {
protected:
    BrowserFotoServer() : BrowserFoto(Access::Server) {}
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("ZSV_TEST_SERVER"))
            GTEST_SKIP() << "needs the loopback server (ZSV_TEST_SERVER)";
        db = archivio.connect();
        genera(db);
        avvia(archivio.settingsVia(link));
    }
    TcpForwarder link{testServerEndpoint().host, testServerEndpoint().port};
};
} // namespace

TEST_F(BrowserFotoServer, AFailedLoadKeepsThePageAndTheFilterOnScreen) {
    browser.ImpostaFiltro(filtro(QStringLiteral("A")));
    browser.AggiornaPagina(2);
    ASSERT_TRUE(attendi());
    const QList<qint64> pagina2 = ids();
    link.cut();
    QSignalSpy filtri(&browser, &TBrowserFoto::FiltroCambiato);
    browser.ModificaCodice(QStringLiteral("B"));
    EXPECT_FALSE(attendi()); // the typing delay ends, the read fails
    EXPECT_EQ(browser.Pagina(), 2);
    EXPECT_EQ(ids(), pagina2);
    // The fields are told the filter of the rows on screen again.
    EXPECT_EQ(browser.Filtro().CodiceItem, QStringLiteral("A"));
    ASSERT_FALSE(filtri.isEmpty());
    EXPECT_EQ(filtri.last().at(0).value<TFiltro>().CodiceItem, QStringLiteral("A"));
    link.restore();
    browser.VaiAPagina(3);
    ASSERT_TRUE(attendi());
    EXPECT_EQ(browser.Pagina(), 3);
}
