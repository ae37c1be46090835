// zolscanctl's database subcommands, its QR reading and its handling of mistakes.
#include "ToolProcess.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tooltest::runTool;
using tooltest::scalar;

namespace {

struct Mistake {
    QStringList args; // "@" stands for a temporary folder
    const char* message;
};

// gtest finds this overload by argument-dependent lookup and uses it to name each parameter in
// test output, so a failing row shows its command line instead of raw bytes.
void PrintTo(const Mistake& m, std::ostream* os) {
    *os << m.args.join(u' ').toStdString();
}

class ToolMistakes : public ::testing::TestWithParam<Mistake> {};

// Each row must end with exit code 2 and name its fragment on standard error. The row with no
// arguments is exempt from the one-line check, since its expected text is a usage line
// ("zolscanctl send").
TEST_P(ToolMistakes, OneLineOnStandardErrorAndExitCodeTwo) {
    // The folder exists but is empty. Paths like "@/u.fdb" therefore name files that do not exist
    // yet, and "@/none" names a folder that does not exist; the folder is removed when tmp goes
    // out of scope.
    QTemporaryDir tmp;
    QStringList args = GetParam().args;
    // Every '@' in each argument is replaced, not only a leading one. For example, "@/a.fdb"
    // becomes "<tmp>/a.fdb".
    for (QString& a : args)
        a.replace(u'@', tmp.path());
    const auto run = runTool(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().message))) << run.err.toStdString();
    if (!args.isEmpty()) {
        // Exactly one '\n' means a single terminated line of error text.
        EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    }
}

// Rows that share options tell checks apart by order. For example, the "send ... --session 1
// --command APRIVIEWER" row with every option present gets past parsing and only then fails to
// connect to the absent "@/u.fdb". An --item of a single space counts as no item. "--dir @" names
// the existing empty folder, so the ini is reported missing, whereas "--dir @/none" reports the
// folder itself missing.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolMistakes,
    ::testing::Values(
        Mistake{{}, "zolscanctl send"}, Mistake{{"frobnicate"}, "comando sconosciuto"},
        Mistake{{"demo"}, "argomenti mancanti"},
        Mistake{{"demo", "@/d", "--photos", "0"}, "--photos"},
        Mistake{{"demo", "@/d", "--photos", "many"}, "valore di --photos non valido"},
        Mistake{{"demo", "@/d", "--viewer", "@/none"}, "non trovato"},
        Mistake{{"create-user", "@/a.fdb", "@/b.fdb"}, "argomento inatteso"},
        Mistake{
            {"send", "--user-db", "@/u.fdb", "--session", "1", "--command", "SETTAITEMSUVIEWER"},
            "SETTAITEMSUVIEWER vuole --item CODICE"},
        Mistake{{"send", "--user-db", "@/u.fdb", "--session", "1", "--command", "SETTAITEMSUVIEWER",
                 "--item", " "},
                "SETTAITEMSUVIEWER vuole --item CODICE"},
        Mistake{{"help", "frobnicate"}, "argomento sconosciuto \"frobnicate\""},
        Mistake{{"set-param", "--user-db", "@/u.fdb", "--code", "1", "--company", "01"},
                "almeno un parametro"},
        Mistake{{"set-param", "--user-db", "@/u.fdb", "--code", "1", "--company", "01", "senza"},
                "CHIAVE=VALORE"},
        Mistake{{"set-param", "--user-db", "@/u.fdb", "--company", "01", "A=1"},
                "manca l'opzione --code"},
        Mistake{{"delete-password", "--code", "1"}, "indicare --dir oppure --user-db"},
        Mistake{{"send", "--session", "1", "--command", "APRIVIEWER"},
                "indicare --dir oppure --user-db"},
        Mistake{{"send", "--user-db", "@/u.fdb", "--command", "APRIVIEWER"},
                "manca l'opzione --session"},
        Mistake{{"send", "--user-db", "@/u.fdb", "--session", "uno", "--command", "APRIVIEWER"},
                "valore di --session non valido"},
        Mistake{{"send", "--user-db", "@/u.fdb", "--session", "1", "--command", "X"},
                "comando sconosciuto al viewer: \"X\""},
        Mistake{{"send", "--user-db", "@/u.fdb", "--session", "1", "--command", "APRIVIEWER",
                 "--wait", "-1"},
                "--wait"},
        Mistake{{"send", "--user-db", "@/u.fdb", "--session", "1", "--command"},
                "manca il valore di --command"},
        Mistake{
            {"send", "--user-db", "@/u.fdb", "--session", "1", "--command", "APRIVIEWER", "--loud"},
            "opzione sconosciuta: --loud"},
        Mistake{{"send", "--user-db", "@/u.fdb", "--session", "1", "--command", "APRIVIEWER"},
                "connessione fallita"},
        Mistake{{"send", "--dir", "@/none", "--session", "1", "--command", "APRIVIEWER"},
                "non trovata"},
        Mistake{{"send", "--dir", "@", "--session", "1", "--command", "APRIVIEWER"},
                "ParametriZolScan.ini non trovato"},
        Mistake{{"check", "--dir", "@/none"}, "non trovata"},
        Mistake{{"current-session"}, "indicare --dir oppure --user-db"},
        Mistake{{"pick", "--item", "ART-1"}, "manca l'opzione --dir"},
        Mistake{{"add-user", "@/u.fdb", "--name", "A", "--company", "01", "--password", "p"},
                "manca l'opzione --code"},
        Mistake{{"add-user", "@/u.fdb", "--code", "1", "--name", "A", "--company", "01",
                 "--password", "p", "--param", "senza-uguale"},
                "CHIAVE=VALORE"},
        Mistake{{"session", "@/none.png"}, "non trovato"}));

// The trailing space in "zolscanctl %1 " makes a name count only when it is followed by a space,
// so one command name cannot be matched as the prefix of a longer one.
TEST(Tool, HelpGoesToStandardOutput) {
    const auto run = runTool({QStringLiteral("help")});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* command :
         {"demo", "create-user", "create-archive", "add-user", "set-param", "delete-password",
          "send", "current-session", "session", "pick", "check", "thumbs"})
        EXPECT_TRUE(run.out.contains(QStringLiteral("zolscanctl %1 ").arg(QLatin1String(command))))
            << command;
}

// topic is passed to "help", and shown is the exact ordered list of command names whose usage
// lines must appear.
struct HelpCase {
    const char* topic;
    QStringList shown;
};

void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << c.topic;
}

class ToolHelpTopic : public ::testing::TestWithParam<HelpCase> {};

// Only the topic's own section: the commands it names and no other.
TEST_P(ToolHelpTopic, ShowsThatTopicOnly) {
    const auto run = runTool({QStringLiteral("help"), QLatin1String(GetParam().topic)});
    EXPECT_EQ(run.exitCode, 0);
    // The two-space indent and MultilineOption make only usage lines at the start of a line count,
    // not mentions of a command inside prose. captured(1) keeps the name's lowercase letters and
    // hyphens.
    const QRegularExpression named(QStringLiteral("^  zolscanctl ([a-z-]+)"),
                                   QRegularExpression::MultilineOption);
    QStringList commands;
    for (auto it = named.globalMatch(run.out); it.hasNext();)
        commands << it.next().captured(1);
    // Comparing whole lists checks order too, and fails if the topic pulls in any other command.
    EXPECT_EQ(commands, GetParam().shown) << run.out.toStdString();
}

// The create-archive topic lists create-user first and then create-archive, so both commands share
// one section.
INSTANTIATE_TEST_SUITE_P(Table, ToolHelpTopic,
                         ::testing::Values(HelpCase{"send", {"send"}}, HelpCase{"check", {"check"}},
                                           HelpCase{"create-archive",
                                                    {"create-user", "create-archive"}},
                                           HelpCase{"delete-password", {"delete-password"}}));

// Neither "nuova" nor "nuova/user" exists inside tmp. Exit 0 plus the UTENTI table therefore show
// that the tool made the parent folders.
TEST(Tool, CreateMakesTheMissingFolders) {
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("nuova/user/user.fdb"));
    const auto run = runTool({QStringLiteral("create-user"), file});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // RDB$RELATIONS is the database's catalogue of tables, so a count of 1 means UTENTI was
    // created.
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='UTENTI'"),
              QStringLiteral("1"));
}

// Parameters of an existing user, as the viewer reads them: the row and the rendered block.
TEST(Tool, SetParamAndDeletePasswordWriteTheUsersParameters) {
    QTemporaryDir tmp;
    const QString db = tmp.filePath(QStringLiteral("user.fdb"));
    ASSERT_EQ(runTool({QStringLiteral("create-user"), db}).exitCode, 0);
    // No password of the user's own: it is not the delete password.
    ASSERT_EQ(
        runTool({"add-user", db, "--code", "7", "--name", "Mario", "--company", "02"}).exitCode, 0);
    // COALESCE turns a NULL column into the literal text NULL, which is what the comparison
    // expects.
    EXPECT_EQ(scalar(db, "SELECT COALESCE(PWDUTENTE, 'NULL') FROM UTENTI WHERE CODICE=7"),
              QStringLiteral("NULL"));
    // These options select user 7 of company 02. They are shared by set-param and delete-password
    // so that both write the same user's parameters.
    const QStringList who{"--user-db", db, "--code", "7", "--company", "02"};
    const auto set = runTool(QStringList{"set-param"} + who + QStringList{"Archivio=/srv/a.fdb"});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    // delete-password takes the new value from standard input. The trailing newline is not stored,
    // and the next check makes sure the value is not echoed to standard output.
    const auto password =
        tooltest::runToolWithInput(QStringList{"delete-password"} + who, "di nuovo\n");
    ASSERT_EQ(password.exitCode, 0) << password.err.toStdString();
    EXPECT_FALSE(password.out.contains(QStringLiteral("di nuovo")));
    // %1 is filled with the parameter name, so one query serves every parameter of user 7 and
    // company 02.
    const QString param = QStringLiteral(
        "SELECT VALORE FROM TABXELVAMO WHERE UTENTE=7 AND INTESTAZIONE='02' AND PARAMETRO='%1'");
    EXPECT_EQ(scalar(db, param.arg("Archivio")), QStringLiteral("/srv/a.fdb"));
    EXPECT_EQ(scalar(db, param.arg("PasswordEliminaFotoSuViewer")), QStringLiteral("di nuovo"));
    // XELVAMO must hold the block rebuilt from both writes: a "[company]" header, then KEY=VALUE
    // lines, each ending with '\n'.
    EXPECT_EQ(scalar(db, "SELECT XELVAMO FROM UTENTI WHERE CODICE=7"),
              QStringLiteral("[02]\nArchivio=/srv/a.fdb\nPasswordEliminaFotoSuViewer=di nuovo\n"));
    // Nothing on standard input: nothing written.
    const auto empty = tooltest::runToolWithInput(QStringList{"delete-password"} + who, "");
    // Empty input fails with exit 2, and the previous password is left in place.
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(scalar(db, param.arg("PasswordEliminaFotoSuViewer")), QStringLiteral("di nuovo"));
    // A user the database lacks.
    const auto unknown =
        runTool({"set-param", "--user-db", db, "--code", "8", "--company", "02", "Archivio=/x"});
    // Code 8 was never added, so the tool refuses with exit 2 and a message naming the user.
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("utente 8 non trovato")))
        << unknown.err.toStdString();
}

// Pairs a create command with a table its schema must contain. Each command appears in two rows,
// one per table.
struct Creation {
    const char* command;
    const char* table;
};

void PrintTo(const Creation& c, std::ostream* os) {
    *os << c.command << ' ' << c.table;
}

class ToolCreates : public ::testing::TestWithParam<Creation> {};

// A successful creation prints the new file's path on standard output. A second run on the same
// path must refuse with exit 2 and "esiste già".
TEST_P(ToolCreates, DatabaseWithTheSchemaOnceOnly) {
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("new.fdb"));
    const auto run = runTool({QLatin1String(GetParam().command), file});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // trimmed() drops the trailing newline so the output compares equal to the bare path.
    EXPECT_EQ(run.out.trimmed(), file);
    EXPECT_EQ(scalar(file, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE "
                                          "RDB$RELATION_NAME='%1'")
                               .arg(QLatin1String(GetParam().table))),
              QStringLiteral("1"));
    const auto again = runTool({QLatin1String(GetParam().command), file});
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_TRUE(again.err.contains(QStringLiteral("esiste già")));
}

INSTANTIATE_TEST_SUITE_P(Table, ToolCreates,
                         ::testing::Values(Creation{"create-user", "UTENTI"},
                                           Creation{"create-user", "TABXELVAMO"},
                                           Creation{"create-archive", "ZOLITEMPHOTO"},
                                           Creation{"create-archive", "ZOLVIEWERCALL"}));

// "Colore=rosso=scuro" is split at the first '=' only, so the key is Colore and the value is
// "rosso=scuro". The block keeps the parameters in the order the --param options were given.
TEST(Tool, AddUserWritesRowParametersAndTheirBlock) {
    QTemporaryDir tmp;
    const QString db = tmp.filePath(QStringLiteral("user.fdb"));
    ASSERT_EQ(runTool({QStringLiteral("create-user"), db}).exitCode, 0);
    const QStringList args{QStringLiteral("add-user"),
                           db,
                           "--code",
                           "7",
                           "--name",
                           "Mario Rossi",
                           "--company",
                           "02",
                           "--password",
                           "segreta",
                           "--param",
                           "Archivio=/srv/a.fdb",
                           "--param",
                           "Colore=rosso=scuro"};
    const auto run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The columns are joined with '|' so a single scalar query checks name, company and password
    // together.
    EXPECT_EQ(
        scalar(db, "SELECT NOMEUTENTE||'|'||DITTA||'|'||PWDUTENTE FROM UTENTI WHERE CODICE=7"),
        QStringLiteral("Mario Rossi|02|segreta"));
    EXPECT_EQ(scalar(db, "SELECT XELVAMO FROM UTENTI WHERE CODICE=7"),
              QStringLiteral("[02]\nArchivio=/srv/a.fdb\nColore=rosso=scuro\n"));
    // Adding code 7 a second time is refused with exit 2.
    EXPECT_EQ(runTool(args).exitCode, 2); // the same code again
}

// command and extra are appended to send. item and ext are the expected CODICEITEM and
// ESTENSIONECODICE of the written row.
struct Sending {
    const char* command;
    QStringList extra;
    const char* item; // "" stands for NULL
    const char* ext;
};

void PrintTo(const Sending& c, std::ostream* os) {
    *os << c.command << ' ' << c.extra.join(u' ').toStdString();
}

class ToolSends : public ::testing::TestWithParam<Sending> {};

// A user database whose generator says that sessions 1 to 41 were drawn.
QString userDatabaseWithSessions(const QTemporaryDir& tmp, int sessions) {
    // This helper uses EXPECT rather than ASSERT because gtest's ASSERT macros return void and
    // cannot appear in a function that returns a QString.
    const QString db = tmp.filePath(QStringLiteral("user.fdb"));
    EXPECT_EQ(runTool({QStringLiteral("create-user"), db}).exitCode, 0);
    // The viewer never ran on this database: send makes the table and generators on the way,
    // and refuses a session that was never drawn.
    const auto refused =
        runTool({"send", "--user-db", db, "--session", "1", "--command", "APRIVIEWER"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(
        QStringLiteral("nessun viewer ha la sessione 1 (l'ultima assegnata è 0")))
        << refused.err.toStdString();
    // GEN_ID adds its second argument and returns the new value. Starting from 0, adding 41 leaves
    // 41, as if 41 viewer starts had each drawn a session.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT GEN_ID(IDSESSIONEVIEWER, %1) FROM RDB$DATABASE")
                             .arg(sessions)),
              QString::number(sessions));
    return db;
}

// Two identical sends must print ids 1 and 2, so the ids come from a counter that starts at 1 on
// this fresh database. Only the second row is then inspected.
TEST_P(ToolSends, PendingRowForTheSessionAndItsId) {
    QTemporaryDir tmp;
    const QString db = userDatabaseWithSessions(tmp, 41);
    // --wait 0: written as the phone writes it, nobody waited for.
    QStringList args{"send",      "--user-db",        db,       "--session", "41",
                     "--command", GetParam().command, "--wait", "0"};
    args += GetParam().extra;
    for (int expectedId : {1, 2}) {
        const auto run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, QStringLiteral("%1\n").arg(expectedId));
    }
    const QString row = QStringLiteral("SELECT %1 FROM COMANDIVIEWER WHERE ID=2");
    // CERTIFICATOINVIANTE records zolscanctl as the sender, and IDSESSIONEDESTINAZIONE records the
    // --session value.
    EXPECT_EQ(scalar(db, row.arg("CERTIFICATOINVIANTE||'|'||IDSESSIONEDESTINAZIONE||'|'||COMANDO")),
              QStringLiteral("zolscanctl|41|") + QLatin1String(GetParam().command));
    // ESECUZIONECOMANDOAVVENUTA must still be NULL, shown here as -1, because no viewer has marked
    // the command done.
    EXPECT_EQ(scalar(db, row.arg("COALESCE(ESECUZIONECOMANDOAVVENUTA, -1)")), QStringLiteral("-1"));
    // DATAORA must fall within the last hour of the database's clock, so send stamps the row with
    // the current time.
    EXPECT_EQ(scalar(db, row.arg("IIF(DATAORA > DATEADD(-1 HOUR TO CURRENT_TIMESTAMP), 1, 0)")),
              QStringLiteral("1"));
    // Through COALESCE, an expected "" means the column is NULL, as in the REFRESHVIEWER row.
    EXPECT_EQ(scalar(db, row.arg("COALESCE(CODICEITEM, '')")), QString::fromUtf8(GetParam().item));
    EXPECT_EQ(scalar(db, row.arg("COALESCE(ESTENSIONECODICE, '')")),
              QString::fromUtf8(GetParam().ext));
}

// The rows cover a command without an item, an item without an extension, and an item with --ext
// A.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolSends,
    ::testing::Values(
        Sending{"REFRESHVIEWER", {}, "", ""},
        Sending{"SETTAITEMSUVIEWER", {"--item", "ART-1001"}, "ART-1001", ""},
        Sending{"SETTAITEMSUVIEWER", {"--item", "ART-1001", "--ext", "A"}, "ART-1001", "A"}));

// session is the number sent to; said is a fragment of the single error line expected.
struct UnheldSession {
    int session;
    const char* said;
};

void PrintTo(const UnheldSession& c, std::ostream* os) {
    *os << "session " << c.session;
}

class ToolSendsToNoViewer : public ::testing::TestWithParam<UnheldSession> {};

// Sessions 1 to 3 were drawn by viewers that are gone; 0, 4 and above were never drawn.  No
// viewer marks the command, so send says so, ends with 1 and leaves no row behind (a later
// viewer must not find it).
TEST_P(ToolSendsToNoViewer, SaysSoAndWithdrawsTheCommand) {
    QTemporaryDir tmp;
    const QString db = userDatabaseWithSessions(tmp, 3);
    const auto run =
        runTool({"send", "--user-db", db, "--session", QString::number(GetParam().session),
                 "--command", "REFRESHVIEWER", "--wait", "1"});
    EXPECT_EQ(run.exitCode, 1);
    // Nothing is printed on standard output, so no command id reaches the caller.
    EXPECT_EQ(run.out, QString());
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().said))) << run.err.toStdString();
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    // A count of 0 shows that the withdrawn row was deleted, not merely left unmarked.
    EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM COMANDIVIEWER"), QStringLiteral("0"));
}

// With sessions 1 to 3 drawn, 3 is the latest and gets the timeout sentence. 1 is older and is
// reported as not open, with the command withdrawn. 4 is above the last drawn session (3), and 0
// was never drawn, so both are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolSendsToNoViewer,
    ::testing::Values(
        UnheldSession{3, "nessun viewer ha preso il comando entro 1 s: la sessione 3 non è aperta"},
        UnheldSession{1, "la sessione 1 non è aperta (comando ritirato)"},
        UnheldSession{4, "nessun viewer ha la sessione 4 (l'ultima assegnata è 3"},
        UnheldSession{0, "nessun viewer ha la sessione 0"}));

// current-session prints 0 while no session was ever drawn. The refused send creates the
// generator, GEN_ID then adds 3 to it, and current-session prints that value.
TEST(Tool, CurrentSessionIsTheGeneratorValue) {
    QTemporaryDir tmp;
    const QString db = tmp.filePath(QStringLiteral("user.fdb"));
    ASSERT_EQ(runTool({QStringLiteral("create-user"), db}).exitCode, 0);
    const QStringList args{"current-session", "--user-db", db};
    EXPECT_EQ(runTool(args).out, QStringLiteral("0\n")); // no viewer ever started
    // send makes the generator; three viewer starts then leave it at 3.
    ASSERT_EQ(
        runTool({"send", "--user-db", db, "--session", "1", "--command", "APRIVIEWER"}).exitCode,
        1);
    EXPECT_EQ(scalar(db, "SELECT GEN_ID(IDSESSIONEVIEWER, 3) FROM RDB$DATABASE"),
              QStringLiteral("3"));
    EXPECT_EQ(runTool(args).out, QStringLiteral("3\n"));
}

// exitCode and out are what the session subcommand must return and print for the picture.
struct QrCase {
    const char* text; // nullptr: a picture without a code
    int exitCode;
    const char* out;
};

void PrintTo(const QrCase& c, std::ostream* os) {
    *os << (c.text ? c.text : "(no code)");
}

class ToolReadsQr : public ::testing::TestWithParam<QrCase> {};

// The picture is a 400x300 white canvas, and the 200x200 code matrix, which includes its 4-module
// margin, is drawn at offset (100, 50). It ends at 300 of 400 wide and 250 of 300 high, so it fits
// inside the image.
TEST_P(ToolReadsQr, TextAndSessionNumber) {
    QTemporaryDir tmp;
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (GetParam().text) {
        const ZXing::BitMatrix m = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                       .setMargin(4)
                                       .encode(std::string(GetParam().text), 200, 200);
        for (int y = 0; y < m.height(); ++y)
            for (int x = 0; x < m.width(); ++x)
                if (m.get(x, y))
                    image.setPixel(100 + x, 50 + y, qRgb(0, 0, 0));
    }
    const QString file = tmp.filePath(QStringLiteral("shot.png"));
    // QImage::save picks the PNG format from the ".png" suffix.
    ASSERT_TRUE(image.save(file));
    const auto run = runTool({QStringLiteral("session"), file});
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.err.toStdString();
    EXPECT_EQ(run.out, QString::fromUtf8(GetParam().out));
}

// A session code yields its text and then its number without leading zeros (for example,
// "...0000004242" gives 4242) with exit 0. Any other text is printed alone with exit 1. A picture
// with no code prints nothing and exits 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolReadsQr,
    ::testing::Values(QrCase{"QKSSESSVIEWER0000000001", 0, "QKSSESSVIEWER0000000001\n1\n"},
                      QrCase{"QKSSESSVIEWER0000004242", 0, "QKSSESSVIEWER0000004242\n4242\n"},
                      QrCase{"ART-1001", 1, "ART-1001\n"}, QrCase{nullptr, 1, ""}));

// A file that cannot be read as an image gets exit 2, unlike a readable picture without a code,
// which gets exit 1.
TEST(Tool, SessionRefusesAFileThatIsNoImage) {
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("note.png"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    const auto run = runTool({QStringLiteral("session"), file});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("immagine"))) << run.err.toStdString();
}

} // namespace
