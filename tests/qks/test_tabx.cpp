#include "platform/FbDatabase.h"
#include "platform/FbError.h"
#include "qks/QKSTabX.h"
#include "support/TempDatabase.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {
class TabXTest : public ::testing::Test {
protected:
    TabXTest() : conn(db.connect()) { store.SetDatabase(&conn); }
    QString count(const QString& where) {
        return db.scalar(QStringLiteral("SELECT COUNT(*) FROM TABX WHERE ") + where);
    }
    TempDatabase db{Schema::Archive};
    fb::Database conn;
    TQKSTabX store;
};
} // namespace

TEST_F(TabXTest, ReadsWritesPerUserAndUserZeroIsNull) {
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("A"), 5), QString());
    EXPECT_EQ(store.GetParametroMemo(QStringLiteral("A"), 5), QString());
    store.SetParametroTesto(QStringLiteral("A"), QStringLiteral("24"), 5);
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("A"), 5), QStringLiteral("24"));
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("A"), 0), QString());
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("A"), 6), QString());

    store.SetParametroTesto(QStringLiteral("A"), QStringLiteral("globale"), 0);
    EXPECT_EQ(count(QStringLiteral("NOME='A' AND UTENTE IS NULL")), QStringLiteral("1"));
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("A"), 0), QStringLiteral("globale"));
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("A"), 5), QStringLiteral("24"));
}

TEST_F(TabXTest, OneRowPerSettingKeepsItsCodeAndHoldsTextAndMemo) {
    store.SetParametroTesto(QStringLiteral("B"), QStringLiteral("1"), 5);
    const QString code = db.scalar(QStringLiteral("SELECT CODICE FROM TABX WHERE NOME='B'"));
    store.SetParametroTesto(QStringLiteral("B"), QStringLiteral("2"), 5);
    store.SetParametroMemo(QStringLiteral("B"), QStringLiteral("lungo testo\r\nl'a"), 5);
    EXPECT_EQ(count(QStringLiteral("NOME='B'")), QStringLiteral("1"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT CODICE FROM TABX WHERE NOME='B'")), code);
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("B"), 5), QStringLiteral("2"));
    EXPECT_EQ(store.GetParametroMemo(QStringLiteral("B"), 5), QStringLiteral("lungo testo\r\nl''a"));
}

TEST_F(TabXTest, BatchSharesOneTransactionCommittedAtTheEnd) {
    store.BeginUpdate();
    store.SetParametroTesto(QStringLiteral("C"), QStringLiteral("x"), 1);
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("C"), 1), QStringLiteral("x"));
    EXPECT_EQ(count(QStringLiteral("NOME='C'")), QStringLiteral("0"));  // not committed yet
    store.EndUpdate();
    EXPECT_EQ(count(QStringLiteral("NOME='C'")), QStringLiteral("1"));
}

TEST_F(TabXTest, AFailedWriteLeavesTheStoreUsableAndEarlierWritesKept) {
    store.BeginUpdate();
    store.SetParametroTesto(QStringLiteral("D"), QStringLiteral("1"), 1);
    EXPECT_THROW(store.SetParametroTesto(QString(65, u'N'), QStringLiteral("v"), 1), fb::Error);
    store.EndUpdate();
    EXPECT_EQ(count(QStringLiteral("NOME='D'")), QStringLiteral("1"));
    store.SetParametroTesto(QStringLiteral("E"), QStringLiteral("2"), 1);
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("E"), 1), QStringLiteral("2"));
}

TEST_F(TabXTest, LockConflictFailsAtOnceAndTheStoreRecovers) {
    store.SetParametroTesto(QStringLiteral("F"), QStringLiteral("1"), 1);
    fb::Database other = db.connect();
    TQKSTabX rival;
    rival.SetDatabase(&other);
    rival.BeginUpdate();
    rival.SetParametroTesto(QStringLiteral("F"), QStringLiteral("2"), 1);
    EXPECT_THROW(store.SetParametroTesto(QStringLiteral("F"), QStringLiteral("3"), 1), fb::Error);
    rival.EndUpdate();
    store.SetParametroTesto(QStringLiteral("F"), QStringLiteral("4"), 1);
    EXPECT_EQ(store.GetParametroTesto(QStringLiteral("F"), 1), QStringLiteral("4"));
}
