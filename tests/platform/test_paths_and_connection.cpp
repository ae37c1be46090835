/*
 * Table-driven tests of the path helpers and of the attach-string rewrite. Each case is fed
 * through drivePart, folderPart and namePart, or through attachString, and compared with the
 * expected pieces. The input is streamed after each check, so a failure names its case. The path
 * cases cover drive letters, UNC shares, POSIX paths, bare names and drive-relative forms. In them
 * a colon yields a drive only in a leading letter-colon prefix.
 */
#include "platform/FbDatabase.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

using namespace zsv;

TEST(Paths, WindowsAndPosixParts) {
    struct Case {
        const char* p;
        const char* drive;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"C:\\App\\user\\user.fdb", "C:", "C:\\App\\user\\", "user.fdb"},
        {"\\\\nas\\D\\Dati\\a.fdb", "\\\\nas\\D", "\\\\nas\\D\\Dati\\", "a.fdb"},
        {"\\\\nas", "\\\\nas", "\\\\", "nas"},
        {"\\\\nas\\D", "\\\\nas\\D", "\\\\nas\\", "D"},
        {"/opt/zsv/user/user.fdb", "", "/opt/zsv/user/", "user.fdb"},
        {"user.fdb", "", "", "user.fdb"},
        {"D:scan", "D:", "D:", "scan"},
        // On a POSIX path a colon belongs to the name.
        {"/srv/foto/12:30.jpg", "", "/srv/foto/", "12:30.jpg"},
        {"/srv/a:b/c", "", "/srv/a:b/", "c"},
        {"srv:users", "", "", "srv:users"},
    };
    for (const Case& c : cases) {
        const QString p = QString::fromUtf8(c.p);
        EXPECT_EQ(path::drivePart(p), QString::fromUtf8(c.drive)) << c.p;
        EXPECT_EQ(path::folderPart(p), QString::fromUtf8(c.folder)) << c.p;
        EXPECT_EQ(path::namePart(p), QString::fromUtf8(c.name)) << c.p;
    }
    EXPECT_TRUE(path::isUncPath(QStringLiteral("\\\\nas\\x")));
    EXPECT_FALSE(path::isUncPath(QStringLiteral("\\\\?\\C:\\x")));
    EXPECT_TRUE(path::isUncPath(QStringLiteral("\\\\?\\UNC\\nas\\x")));
    EXPECT_FALSE(path::isUncPath(QStringLiteral("C:\\x")));
    // join uses the folder's own separator style and adds none when the folder already ends in
    // one.
    EXPECT_EQ(path::join(QStringLiteral("/srv/foto"), QStringLiteral("a.jpg")), QStringLiteral("/srv/foto/a.jpg"));
    EXPECT_EQ(path::join(QStringLiteral("D:\\foto"), QStringLiteral("a.jpg")), QStringLiteral("D:\\foto\\a.jpg"));
    EXPECT_EQ(path::join(QStringLiteral("/srv/foto/"), QStringLiteral("a.jpg")), QStringLiteral("/srv/foto/a.jpg"));
    EXPECT_EQ(path::changeExtension(QStringLiteral("D:\\f\\a.b.jpg"), QStringLiteral(".tbn")),
              QStringLiteral("D:\\f\\a.b.tbn"));
    // A dot in a folder name is not an extension, so ".tbn" is appended to "scan" rather than
    // replacing "d/scan".
    EXPECT_EQ(path::changeExtension(QStringLiteral("/f.d/scan"), QStringLiteral(".tbn")),
              QStringLiteral("/f.d/scan.tbn"));
}

TEST(ConnectionString, NamedPipeFormBecomesTcpForm) {
    // The server before the second backslash becomes "server:", the rest is kept byte for byte
    // (even a doubled backslash), and everything else passes unchanged, empty included.
    const std::pair<const char*, const char*> cases[] = {
        {"\\\\srv\\D:\\App\\user\\user.fdb", "srv:D:\\App\\user\\user.fdb"},
        {"\\\\srv\\E:\\\\user.fdb", "srv:E:\\\\user.fdb"},
        {"\\\\srv\\\\/var/lib/zsv/archivio.fdb", "srv:/var/lib/zsv/archivio.fdb"},
        {"srv:users", "srv:users"},
        {"/home/zsv/user/user.fdb", "/home/zsv/user/user.fdb"},
        {"C:\\App\\user.fdb", "C:\\App\\user.fdb"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(fb::Database::attachString(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}
