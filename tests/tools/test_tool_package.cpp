// The Debian package made from this build folder: its files, its metadata, and what the
// Debian tools say of it.  The package is unpacked into a clean directory tree and examined
// there.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Output {
    int exitCode = -1;
    QString out;
};

Output run(const QString& program, const QStringList& args, const QString& dir = QString()) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    Output o;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return o;
    }
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAll());
    return o;
}

QDateTime modified(const QString& file) {
    return QFileInfo(file).lastModified();
}

class Package : public ::testing::Test {
protected:
    // ctest runs every test in a process of its own: the package is made once per build and
    // kept in the build folder, made anew when the programs or the package settings changed.
    static void SetUpTestSuite() {
        tmp_ = new QTemporaryDir;
        const QString build = QStringLiteral(ZSV_BUILD_DIR);
        const QString out = build + QStringLiteral("/package-test");
        QLockFile lock(out + QStringLiteral(".lock"));
        lock.setStaleLockTime(10 * 60 * 1000); // longer than cpack takes
        lock.lock();
        const QStringList made =
            QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files, QDir::Time);
        deb_ = made.size() == 1 ? QDir(out).filePath(made.first()) : QString();
        for (const char* input : {"/bin/zolscanviewer", "/bin/zolscanctl", "/CPackConfig.cmake",
                                  "/packaging/zolscanctl.1.gz"})
            if (!deb_.isEmpty() && modified(build + QLatin1String(input)) > modified(deb_))
                deb_.clear();
        if (deb_.isEmpty()) {
            QDir(out).removeRecursively();
            made_ = run(
                QStringLiteral(ZSV_CPACK),
                {"-G", "DEB", "-B", out, "--config", build + QStringLiteral("/CPackConfig.cmake")},
                build);
            const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
            if (debs.size() == 1)
                deb_ = QDir(out).filePath(debs.first());
        }
        root_ = tmp_->filePath(QStringLiteral("root"));
        if (!deb_.isEmpty())
            run(QStringLiteral("dpkg-deb"), {"-x", deb_, root_});
    }
    static void TearDownTestSuite() {
        delete tmp_;
        tmp_ = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(deb_.isEmpty()) << made_.out.toStdString(); }
    static QString field(const char* name) {
        return run(QStringLiteral("dpkg-deb"), {"-f", deb_, QLatin1String(name)}).out.trimmed();
    }

    static inline QTemporaryDir* tmp_ = nullptr;
    static inline Output made_;
    static inline QString deb_;
    static inline QString root_;
};

TEST_F(Package, NameVersionAndArchitectureInTheFileName) {
    EXPECT_EQ(field("Package"), QStringLiteral("zolscanviewer"));
    EXPECT_EQ(field("Version"), QStringLiteral(ZSV_VERSION));
    const QString arch = run(QStringLiteral("dpkg"), {"--print-architecture"}).out.trimmed();
    EXPECT_EQ(field("Architecture"), arch);
    EXPECT_EQ(QFileInfo(deb_).fileName(),
              QStringLiteral("zolscanviewer_%1_%2.deb").arg(QStringLiteral(ZSV_VERSION), arch));
    EXPECT_FALSE(field("Maintainer").isEmpty());
    EXPECT_FALSE(field("Description").isEmpty());
    EXPECT_EQ(field("Section"), QStringLiteral("graphics"));
}

// The Debian package that holds a shared library the viewer loads, as this release names it
// (libqt6core6 on Debian 12, libqt6core6t64 on 13); empty when none does.
QString packageOfLibrary(const QString& binary, const QString& soname) {
    const QString ldd = run(QStringLiteral("ldd"), {binary}).out;
    const QRegularExpression line(QStringLiteral("^\\s*%1 => (\\S+)")
                                      .arg(QRegularExpression::escape(soname)),
                                  QRegularExpression::MultilineOption);
    const QString path = line.match(ldd).captured(1);
    if (path.isEmpty())
        return {};
    // dpkg knows the path it installed, which may differ from the loader's by a /usr prefix or
    // a link.
    for (const QString& candidate : {path, QFileInfo(path).canonicalFilePath(),
                                     QString(path).remove(QRegularExpression(QStringLiteral("^/usr")))}) {
        const Output owner = run(QStringLiteral("dpkg"), {"-S", candidate});
        if (owner.exitCode == 0)
            return owner.out.section(u':', 0, 0).trimmed();
    }
    return {};
}

// The series of the installed client library: "3.0", "4.0".
QString clientSeries() {
    const QString version =
        run(QStringLiteral("dpkg-query"), {"-W", "-f=${Version}", "libfbclient2"}).out;
    return QRegularExpression(QStringLiteral("^(?:[0-9]+:)?([0-9]+\\.[0-9]+)"))
        .match(version)
        .captured(1);
}

TEST_F(Package, DependenciesComeFromTheBinaries) {
    const QString depends = field("Depends");
    const QString viewer = root_ + QStringLiteral("/opt/zolscanviewer/zolscanviewer");
    // What the binaries link, as dpkg-shlibdeps found it, under this release's package names.
    QStringList expected{QStringLiteral("qt6-qpa-plugins")};
    for (const char* soname : {"libfbclient.so.2", "libQt6Widgets.so.6", "libQt6Gui.so.6",
                               "libQt6Core.so.6", "libturbojpeg.so.0", "libqrencode.so.4",
                               "libc.so.6"}) {
        const QString package = packageOfLibrary(viewer, QLatin1String(soname));
        EXPECT_FALSE(package.isEmpty()) << "no package holds " << soname;
        expected << package;
    }
    for (const QString& package : expected)
        EXPECT_TRUE(depends.contains(
            QRegularExpression(QStringLiteral("(^|, )%1( |,|$)").arg(QRegularExpression::escape(package)))))
            << package.toStdString() << " in " << depends.toStdString();
    // The embedded engine and the server of the client's own series.
    const QString series = clientSeries();
    ASSERT_FALSE(series.isEmpty());
    EXPECT_TRUE(field("Recommends").contains(QStringLiteral("firebird%1-server-core").arg(series)))
        << field("Recommends").toStdString();
    EXPECT_TRUE(field("Suggests").contains(QStringLiteral("firebird%1-server").arg(series)))
        << field("Suggests").toStdString();
}

TEST_F(Package, FileList) {
    const QString list = run(QStringLiteral("dpkg-deb"), {"-c", deb_}).out;
    // Permissions and paths, as dpkg -c prints them.
    const struct {
        const char* mode;
        const char* path;
    } expected[] = {
        {"-rwxr-xr-x", "./opt/zolscanviewer/zolscanviewer"},
        {"-rwxr-xr-x", "./opt/zolscanviewer/zolscanctl"},
        {"-rw-r--r--", "./opt/zolscanviewer/ParametriZolScan.ini.esempio"},
        {"lrwxrwxrwx", "./usr/bin/zolscanctl -> /opt/zolscanviewer/zolscanctl"},
        {"-rw-r--r--", "./usr/share/applications/zolscanviewer.desktop"},
        {"-rw-r--r--", "./usr/share/icons/hicolor/scalable/apps/zolscanviewer.svg"},
        {"-rw-r--r--", "./usr/share/doc/zolscanviewer/copyright"},
        {"-rw-r--r--", "./usr/share/doc/zolscanviewer/changelog.gz"},
        {"-rw-r--r--", "./usr/share/man/man1/zolscanctl.1.gz"},
    };
    for (const auto& e : expected) {
        const QRegularExpression line(QStringLiteral("^%1 root/root .* %2$")
                                          .arg(QRegularExpression::escape(QLatin1String(e.mode)),
                                               QRegularExpression::escape(QLatin1String(e.path))),
                                      QRegularExpression::MultilineOption);
        EXPECT_TRUE(line.match(list).hasMatch()) << e.path << "\n" << list.toStdString();
    }
    // Nothing of the build: no tests, no benchmarks, no headers, no static libraries.
    for (const char* absent : {"test_", "bench_", ".h\n", ".a\n", "zsv_"})
        EXPECT_FALSE(list.contains(QLatin1String(absent))) << absent;
    // No parameter file of its own: the installer writes it beside the executable.
    EXPECT_FALSE(list.contains(QStringLiteral("ParametriZolScan.ini\n")));
    // Only its own paths: no folder of the local administrator's.
    EXPECT_FALSE(list.contains(QStringLiteral("./usr/local"))) << list.toStdString();
}

TEST_F(Package, ManualPageOfZolscanctl) {
    const QString page = root_ + QStringLiteral("/usr/share/man/man1/zolscanctl.1.gz");
    ASSERT_TRUE(QFileInfo(page).isFile());
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty())
        GTEST_SKIP() << "man (man-db) is not installed";
    // As man reads it, with its warnings on: none, and the sections a manual page has.
    const Output shown =
        run(QStringLiteral("sh"), {"-c", QStringLiteral("LC_ALL=C.UTF-8 MANWIDTH=80 "
                                                        "man --warnings -E UTF-8 "
                                                        "-l -Tutf8 '%1' 2>&1 "
                                                        ">/dev/null; echo ---; "
                                                        "MANWIDTH=80 man -l '%1'")
                                             .arg(page)});
    const QString warnings = shown.out.section(QStringLiteral("---\n"), 0, 0);
    EXPECT_EQ(warnings.trimmed(), QString()) << warnings.toStdString();
    for (const char* section : {"NOME", "SINTASSI", "COMANDI", "AMBIENTE", "STATO DI USCITA"})
        EXPECT_TRUE(shown.out.contains(QStringLiteral("\n%1\n").arg(QLatin1String(section))))
            << section;
    // Every subcommand of the tool's help is in the page.
    for (const char* command :
         {"check", "create-user", "create-archive", "add-user", "set-param", "delete-password",
          "demo", "send", "current-session", "session", "pick", "thumbs"})
        EXPECT_TRUE(shown.out.contains(QStringLiteral("       %1 ").arg(QLatin1String(command))))
            << command;
}

TEST_F(Package, IconAtTheUsualSizes) {
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage icon(
            root_ +
            QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/zolscanviewer.png").arg(size));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
        EXPECT_TRUE(icon.hasAlphaChannel()) << size;
    }
}

TEST_F(Package, DesktopEntryStartsTheViewerWithItsIcon) {
    const QString desktop = root_ + QStringLiteral("/usr/share/applications/zolscanviewer.desktop");
    QFile f(desktop);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=/opt/zolscanviewer/zolscanviewer\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=zolscanviewer\n")));
    EXPECT_TRUE(
        QFileInfo(root_ + QStringLiteral("/opt/zolscanviewer/zolscanviewer")).isExecutable());
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    const Output v = run(validator, {desktop});
    EXPECT_EQ(v.exitCode, 0) << v.out.toStdString();
    EXPECT_EQ(v.out.trimmed(), QString()) << v.out.toStdString();
}

TEST_F(Package, ExampleParameterFileIsReadAsTheViewerReadsIt) {
    const QString program = root_ + QStringLiteral("/opt/zolscanviewer");
    ASSERT_TRUE(QFile::copy(program + QStringLiteral("/ParametriZolScan.ini.esempio"),
                            program + QStringLiteral("/ParametriZolScan.ini")));
    // The packaged zolscanctl checks the folder it lies in: user and company of the example,
    // then the user database that a first installation still has to make.
    const Output check = run(program + QStringLiteral("/zolscanctl"), {"check"});
    EXPECT_EQ(check.exitCode, 1) << check.out.toStdString();
    EXPECT_TRUE(check.out.contains(QStringLiteral("[OK]     utente e ditta: UTENTE=1, DITTA=01")))
        << check.out.toStdString();
    EXPECT_TRUE(check.out.contains(
        QStringLiteral(
            "[ERRORE] database utente: %1/user/user.fdb (motore embedded): file non trovato")
            .arg(program)))
        << check.out.toStdString();
}

TEST_F(Package, LintianFindsNoErrorOrWarning) {
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty())
        GTEST_SKIP() << "lintian is not installed";
    const Output l = run(lintian, {"--tag-display-limit", "0", deb_});
    const QRegularExpression error(QStringLiteral("^[EW]: .*$"),
                                   QRegularExpression::MultilineOption);
    QStringList errors;
    for (auto it = error.globalMatch(l.out); it.hasNext();)
        errors << it.next().captured(0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

} // namespace
