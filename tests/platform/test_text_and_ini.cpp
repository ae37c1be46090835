/*
 * Tests of the Win1252/UTF-8 text codec, the named-parameter rewriter and the INI reader. Codec
 * cases check single-byte encoding, specific byte values and round trips. Parameter cases show
 * which colons become "?" and the list of names collected in order. INI cases are built either
 * from text or from a file on disk, and show how section and key lookup, trimming, quotes,
 * duplicates and comments behave.
 */
#include "platform/IniFile.h"
#include "platform/NamedParams.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zsv;

TEST(TextCodec, Win1252RoundTripsItalianTextAndAcuteAccent) {
    const QString text = QStringLiteral("perché città più € l´ago “ok” – Ž");
    const QByteArray bytes = TextCodec::toWin1252(text);
    // Every character, the euro and curly quotes included, encodes to exactly one byte, so a byte
    // index equals the character index used below.
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes[5]), 0xE9);                            // é
    // The acute accent is located in the bytes just before "ago", relying on that one-to-one
    // indexing.
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(bytes.indexOf("ago") - 1)), 0xB4);  // ´
    EXPECT_EQ(static_cast<unsigned char>(bytes[text.indexOf(u'€')]), 0x80);
    EXPECT_EQ(static_cast<unsigned char>(bytes[text.indexOf(u'Ž')]), 0x8E);
    EXPECT_EQ(TextCodec::fromWin1252(bytes.constData(), bytes.size()), text);
    EXPECT_EQ(TextCodec(Charset::Utf8).decode(TextCodec(Charset::Utf8).encode(text)), text);
    EXPECT_EQ(TextCodec::charsetFromName(QStringLiteral(" utf8 ")), Charset::Utf8);
    // Charset names are trimmed and matched case-insensitively, and an empty name falls back to
    // Win1252.
    EXPECT_EQ(TextCodec::charsetFromName(QString()), Charset::Win1252);
}

TEST(NamedParams, ReplacesNamesOutsideLiteralsIdentifiersAndComments) {
    struct Case {
        const char* sql;
        const char* expected;
        QStringList names;
    };
    const Case cases[] = {
        {"SELECT * FROM T WHERE A=:A AND B=:b", "SELECT * FROM T WHERE A=? AND B=?", {"A", "B"}},
        {"UPDATE T SET X=:V WHERE U=:U OR W=:U", "UPDATE T SET X=? WHERE U=? OR W=?", {"V", "U", "U"}},
        {"SELECT ':NO', \"A:B\" FROM T WHERE C=:YES", "SELECT ':NO', \"A:B\" FROM T WHERE C=?", {"YES"}},
        {"SELECT 'it''s :X' FROM T -- :C\nWHERE A=:A /* :D */", "SELECT 'it''s :X' FROM T -- :C\nWHERE A=? /* :D */", {"A"}},
        {"SELECT '12:30' FROM RDB$DATABASE", "SELECT '12:30' FROM RDB$DATABASE", {}},
    };
    for (const Case& c : cases) {
        const fb::ParsedSql p = fb::parseNamedParams(QString::fromUtf8(c.sql));
        EXPECT_EQ(p.sql, QString::fromUtf8(c.expected)) << c.sql;
        EXPECT_EQ(p.names, c.names) << c.sql;
    }
}

TEST(IniFile, CaseInsensitiveTrimmedUnquotedAndOrdered) {
    // CRLF lines, leading spaces around keys, spaces around values and the surrounding quotes are
    // all stripped, the same key in another section is not seen, and a line without "=" is
    // dropped.
    const IniFile ini = IniFile::fromText(QStringLiteral(
        "; comment\r\n[other]\r\nUTENTE=9\r\n[Config]\r\n  Nome Server = srv \r\n"
        "PercorsoDatabase=\"C:\\Dati\\a.fdb\"\r\nutente=5\r\nDITTA=01\r\nUTENTE=7\r\nnoequals\r\n"));
    EXPECT_EQ(ini.value(QStringLiteral("CONFIG"), QStringLiteral("nome server")), QStringLiteral("srv"));
    EXPECT_EQ(ini.value(QStringLiteral("config"), QStringLiteral("PERCORSODATABASE")),
              QStringLiteral("C:\\Dati\\a.fdb"));
    // Of three case-variant UTENTE keys, value returns the first one, "5".
    EXPECT_EQ(ini.value(QStringLiteral("CONFIG"), QStringLiteral("UTENTE")), QStringLiteral("5"));
    EXPECT_TRUE(ini.value(QStringLiteral("CONFIG"), QStringLiteral("Alias")).isEmpty());
    const auto entries = ini.entries(QStringLiteral("CONFIG"));
    // entries keeps every key=value line in file order, duplicates included, with keys in their
    // written case: five lines, as "noequals" is not one.
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0].key, QStringLiteral("Nome Server"));
    EXPECT_EQ(entries[4].key, QStringLiteral("UTENTE"));
    EXPECT_EQ(entries[4].value, QStringLiteral("7"));
}

TEST(IniFile, MissingFileIsEmptyAndWin1252FileIsDecoded) {
    QTemporaryDir dir;
    const IniFile missing(dir.filePath(QStringLiteral("none.ini")));
    // A missing file is not an error: the object reports it absent and every lookup comes back
    // empty.
    EXPECT_FALSE(missing.exists());
    EXPECT_TRUE(missing.entries(QStringLiteral("CONFIG")).isEmpty());

    QFile f(dir.filePath(QStringLiteral("w.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is written as raw bytes with no encoding marker, so the expected "Città" shows that
    // a file read from disk is decoded as Win1252.
    f.write("[CONFIG]\r\nIMAGEPATH=C:\\Citt\xE0\\foto\r\n");
    f.close();
    const IniFile ini(f.fileName());
    EXPECT_EQ(ini.value(QStringLiteral("CONFIG"), QStringLiteral("IMAGEPATH")),
              QStringLiteral("C:\\Città\\foto"));
}

TEST(IniFile, OnlyTheSemicolonStartsAComment) {
    // A semicolon starts a comment even after leading spaces, but "#" does not: "#KEY" and "# Nome
    // Server" are ordinary keys.
    const IniFile ini = IniFile::fromText(QStringLiteral(
        "[CONFIG]\r\n;UTENTE=1\r\n  ; DITTA=02\r\n#KEY=1\r\n# Nome Server = srv\r\n"));
    const auto entries = ini.entries(QStringLiteral("CONFIG"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].key, QStringLiteral("#KEY"));
    EXPECT_EQ(entries[0].value, QStringLiteral("1"));
    EXPECT_EQ(ini.value(QStringLiteral("CONFIG"), QStringLiteral("# Nome Server")),
              QStringLiteral("srv"));
    EXPECT_FALSE(ini.contains(QStringLiteral("CONFIG"), QStringLiteral("UTENTE")));
    EXPECT_FALSE(ini.contains(QStringLiteral("CONFIG"), QStringLiteral("DITTA")));
}
