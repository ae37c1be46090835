// Firebird's configuration as the engine reads it: include lines relative to the including file,
// patterns, the last value winning, and files that cannot be read noted.
#include "platform/EngineConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates the parent folders first, so nested names such as "b/sub/two.conf" can be written; a
// failed open ends only this helper, with the test already marked failed.
void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// One row of the table: its files are written into a fresh temporary folder, and reading starts
// from the first of them, the rest being reached only through include lines.
struct Case {
    const char* name;
    std::vector<std::pair<const char*, QByteArray>> files; // the first is read
    const char* key;
    const char* value;   // nullptr: unset
    int filesRead;
    const char* problem; // part of the first problem; "" for none
};

// Lets gtest name a failing parameter by its case name rather than dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class EngineConfigRead : public ::testing::TestWithParam<Case> {};

TEST_P(EngineConfigRead, AsTheEngineReadsIt) {
    const Case& c = GetParam();
    QTemporaryDir tmp;
    for (const auto& [name, text] : c.files)
        write(tmp.filePath(QString::fromLatin1(name)), text);
    const fb::EngineConfig conf =
        fb::EngineConfig::read(tmp.filePath(QString::fromLatin1(c.files.front().first)));
    const auto value = conf.value(QString::fromLatin1(c.key));
    if (c.value) {
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, QString::fromLatin1(c.value));
    } else {
        // The message is streamed only when the expectation fails, that is when a value is
        // present, so the dereference never meets an empty optional.
        EXPECT_FALSE(value.has_value()) << value->toStdString();
    }
    // Counts each file actually read; in the pattern case that is firebird.conf plus the two .conf
    // matches, notes.txt being left out, so 3.
    EXPECT_EQ(conf.files().size(), c.filesRead) << conf.files().join(u' ').toStdString();
    // An empty problem text means the read must report itself complete; otherwise only the first
    // problem is checked, and only for containing the text.
    if (*c.problem) {
        ASSERT_FALSE(conf.problems().isEmpty());
        EXPECT_TRUE(conf.problems().first().contains(QString::fromLatin1(c.problem)))
            << conf.problems().first().toStdString();
    } else {
        EXPECT_TRUE(conf.complete()) << conf.problems().join(u' ').toStdString();
    }
}

// In the first case the commented-out port line is skipped and the lowercase key still finds 3051;
// in the pattern case 10-a.conf is read before 20-b.conf, so Super wins.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineConfigRead,
    ::testing::Values(
        Case{"Debian 13's port file beside the conf",
             {{"etc/firebird.conf", "#RemoteServicePort = 3050\ninclude service-port.conf\n"},
              {"etc/service-port.conf", "RemoteServicePort = 3051\n"}},
             "remoteserviceport", "3051", 2, ""},
        Case{"a later line overrides the included file",
             {{"etc/firebird.conf", "include port.conf\nRemoteServicePort=3052 # local\n"},
              {"etc/port.conf", "RemoteServicePort = 3051\n"}},
             "RemoteServicePort", "3052", 2, ""},
        Case{"an absolute include and a nested relative one",
             {{"a/firebird.conf", "include ../b/one.conf\n"},
              {"b/one.conf", "include sub/two.conf\n"},
              {"b/sub/two.conf", "ServerMode = Classic\n"}},
             "ServerMode", "Classic", 3, ""},
        Case{"a pattern brings in every match in name order",
             {{"firebird.conf", "include conf.d/*.conf\n"},
              {"conf.d/10-a.conf", "ServerMode = Classic\n"},
              {"conf.d/20-b.conf", "ServerMode = Super\n"},
              {"conf.d/notes.txt", "ServerMode = SuperClassic\n"}},
             "ServerMode", "Super", 3, ""},
        Case{"a missing include is noted",
             {{"firebird.conf", "include nowhere.conf\nServerMode = Super\n"}},
             "ServerMode", "Super", 1, "nowhere.conf non leggibile"},
        Case{"a key set nowhere",
             {{"firebird.conf", "# ServerMode = Classic\n\n"}}, "ServerMode", nullptr, 1, ""}));

} // namespace
