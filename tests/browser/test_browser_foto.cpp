// The photo browser without a window: a filter gives its count and pages, a page past the end
// gives the last one, a deleted row leaves the list with its neighbour current, quick edits
// make one read, and a failed load keeps the page and the filter on screen.
#include "browser/BrowserFoto.h"
#include "browser/PagineModel.h"
#include "browser/PhotoQuery.h"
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
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(kArchivio);
    st.execute();
    tr.commit();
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
        if (c.righe > 0)
            EXPECT_EQ(browser.Selezione()->currentIndex().row(), browser.Righe().CurrentRow());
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
    TcpForwarder link{QStringLiteral("127.0.0.1"), 3050};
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
