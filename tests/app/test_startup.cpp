#include "app/FormMain.h"
#include "platform/Error.h"
#include "qks/QKSUser.h"
#include "support/Installation.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Runs the start-up check; returns the error text, or empty when the viewer may run.
QString avvia(const QStringList& args, std::unique_ptr<TFormMain>* keep = nullptr) {
    auto form = std::make_unique<TFormMain>(args);
    QString errore;
    try {
        form->CheckInit();
    } catch (const zsv::Error& e) {
        errore = e.message();
    }
    if (keep)
        *keep = std::move(form);
    return errore;
}

const QString CMD = QStringLiteral("Errore nei parametri CMD\r\n");
const QString INI = QStringLiteral("Errore nei parametri di ParametriZolScan.ini\r\n");

} // namespace

TEST(StartUp, FailureTexts) {
    Installation inst;
    inst.archive().exec(QStringLiteral(
        "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, IMAGEPATH) VALUES (6, NULL);"
        "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, IMAGEPATH) VALUES (7, '/nessuna/cartella');"
        "INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, IMAGEPATH) VALUES (8, '/nessuna/%1cartella')"));
    {
        TQKSUser u;
        u.ConnettiDB(inst.userDb().connectionString());
        u.SetCodiceUtente(1);
        u.SetParamXelvamo(QStringLiteral("ArchivioRotto"), QStringLiteral("/nessuna/cartella/a.fdb"));
    }
    const QString userDb = inst.dir() + QStringLiteral("/user/user.fdb");
    struct Case {
        QStringList ini;  // lines of [CONFIG]; {"-"} means no parameter file
        QStringList args;
        QString expected;  // the whole text, or its beginning when it ends in "..."
    };
    const QList<Case> cases = {
        {{"-"}, {"UTENTE=1", "DITTA=01"}, "File ParametriZolScan.ini non trovato"},
        {{}, {}, INI + "Parametro \"UTENTE\" non trovato"},
        {{"UTENTE=1"}, {}, INI + "Parametro \"DITTA\" non trovato"},
        {{"UTENTE=1", "DITTA="}, {}, INI + "Parametro \"DITTA\" con valore \"\" non valido"},
        {{}, {"UTENTE=abc", "DITTA=01"}, CMD + "Parametro \"UTENTE\" con valore \"abc\" non valido"},
        {{}, {"UTENTE=", "DITTA=01"}, CMD + "Parametro \"UTENTE\" con valore \"\" non valido"},
        {{}, {"UTENTE=1 ", "DITTA=01"}, CMD + "Parametro \"UTENTE\" con valore \"1 \" non valido"},
        {{}, {"UTENTE=99", "DITTA=01"},
         CMD + "Utente 99 non trovato nello USER.FDB (\"" + userDb + "\")"},
        {{"UTENTE=1", "DITTA=01", "PercorsoDatabase=/nessuna/cartella/user.fdb"}, {},
         INI + "Fallita connessione USER.FDB\r\n..."},
        {{"UTENTE=1", "DITTA=01", "Nome Server=srv"}, {},
         INI + "Fallita connessione USER.FDB\r\nRiferimenti file .ini incompleti (specificare "
               "\"Lettera Disco Server\" o \"PercorsoDatabase\")"},
        {{}, {"UTENTE=1", "DITTA=02"},
         CMD + "Parametro \"Archivio\" non trovato o non valorizzato nel XelvamoIni dell'utente"},
        {{"UTENTE=1", "DITTA=01", "PARAMETRO ARCHIVIO=Altro"}, {},
         INI + "Parametro \"Altro\" non trovato o non valorizzato nel XelvamoIni dell'utente"},
        {{}, {"UTENTE=1", "DITTA=01", "PARAMETRO ARCHIVIO=ArchivioRotto"},
         CMD + "Fallita connessione DB Archivio: ..."},
        {{}, {"UTENTE=1", "DITTA=01", "CODICESITUAZIONE=abc"},
         "Parametro \"CODICESITUAZIONE\" con valore \"abc\" non valido"},
        {{}, {"UTENTE=1", "DITTA=01", "CODICESITUAZIONE=5"}, "Codice situazione 5 non trovata in ZOLSCANCONTROL"},
        {{}, {"UTENTE=1", "DITTA=01", "CODICESITUAZIONE=6"},
         "ZOLSCANCONTROL.IMAGEPATH non valorizzato per codice situazione 6"},
        {{}, {"UTENTE=1", "DITTA=01", "CODICESITUAZIONE=$7"},
         "Directory /nessuna/cartella non trovata (ZOLSCANCONTROL.IMAGEPATH codice situazione 7)"},
        {{}, {"UTENTE=1", "DITTA=01", "CODICESITUAZIONE=8"},
         "Directory /nessuna/%1cartella non trovata (ZOLSCANCONTROL.IMAGEPATH codice situazione 8)"},
        {{}, {"UTENTE=1", "DITTA=01", "IMAGEPATH="}, CMD + "Parametro \"IMAGEPATH\" con valore \"\" non valido"},
        {{"IMAGEPATH=/nessuna/foto"}, {"UTENTE=1", "DITTA=01"},
         INI + "Directory /nessuna/foto non trovata (Parametro \"IMAGEPATH\")"},
        {{}, {"UTENTE=1", "DITTA=01", "utente=2"}, CMD + "Parametro \"UTENTE\" specificato più volte"},
        {{"UTENTE=1", "Ditta=01", "DITTA=02"}, {}, INI + "Parametro \"DITTA\" specificato più volte"},
    };
    for (const Case& c : cases) {
        if (c.ini == QStringList{"-"})
            inst.removeIni();
        else
            inst.writeIni(c.ini);
        const QString got = avvia(c.args);
        if (c.expected.endsWith(QStringLiteral("...")))
            EXPECT_TRUE(got.startsWith(c.expected.chopped(3))) << got.toStdString();
        else
            EXPECT_EQ(got, c.expected) << c.args.join(u' ').toStdString();
    }
}

TEST(StartUp, SourcesAndPhotoFolderRules) {
    Installation inst;
    const QString situazione = inst.dir() + QStringLiteral("/situazione");
    const QString fileFolder = inst.dir() + QStringLiteral("/da=file");
    QDir().mkpath(situazione);
    QDir().mkpath(fileFolder);
    inst.archive().exec(QStringLiteral("INSERT INTO ZOLSCANCONTROL (CODICESITUAZIONE, IMAGEPATH) VALUES (3, '%1')")
                            .arg(situazione));
    std::unique_ptr<TFormMain> f;

    inst.writeDefaultIni();
    ASSERT_EQ(avvia({"utente=1", "ditta=01", "foo=1", "senzauguale"}, &f), QString());
    EXPECT_EQ(f->GetFonteParametri(), TFonteParametri::fpCmd);
    EXPECT_EQ(f->Utente(), 1);
    EXPECT_EQ(f->Ditta(), QStringLiteral("01"));
    EXPECT_EQ(f->ImagePath(), inst.dir() + QStringLiteral("/scan/"));
    EXPECT_EQ(f->Mode(), TMode::mStandAlone);
    EXPECT_EQ(f->PasswordEliminazione(), QStringLiteral("segreta"));

    // UTENTE alone on the command line: both come from the file.
    inst.writeIni({"UTENTE=1", "DITTA=01"});
    ASSERT_EQ(avvia({"UTENTE=7"}, &f), QString());
    EXPECT_EQ(f->GetFonteParametri(), TFonteParametri::fpIni);
    EXPECT_EQ(f->Utente(), 1);
    // A blank before "=" makes another key.
    ASSERT_EQ(avvia({"UTENTE =5", "DITTA=01"}, &f), QString());
    EXPECT_EQ(f->GetFonteParametri(), TFonteParametri::fpIni);

    // The situation code wins over an invalid IMAGEPATH, which is never looked at.
    ASSERT_EQ(avvia({"UTENTE=1", "DITTA=01", "CODICESITUAZIONE=0x3", "IMAGEPATH=/nessuna"}, &f), QString());
    EXPECT_EQ(f->ImagePath(), situazione);
    // IMAGEPATH from the file with user and company on the command line; "=" inside the value.
    inst.writeDefaultIni({"IMAGEPATH=" + fileFolder});
    ASSERT_EQ(avvia({"UTENTE=1", "DITTA=01"}, &f), QString());
    EXPECT_EQ(f->ImagePath(), fileFolder);
    // PARAMETRO ARCHIVIO empty on the command line: "Archivio", the file's value unread.
    inst.writeDefaultIni({"PARAMETRO ARCHIVIO=Altro"});
    ASSERT_EQ(avvia({"UTENTE=1", "DITTA=01", "PARAMETRO ARCHIVIO="}, &f), QString());
    // A call id that is not a number, or names no row: stand-alone, no message.
    inst.writeDefaultIni();
    ASSERT_EQ(avvia({"UTENTE=1", "DITTA=01", "ZOLVIEWERCALL=abc"}, &f), QString());
    EXPECT_EQ(f->Mode(), TMode::mStandAlone);
    ASSERT_EQ(avvia({"UTENTE=1", "DITTA=01", "ZOLVIEWERCALL=42"}, &f), QString());
    EXPECT_EQ(f->Mode(), TMode::mStandAlone);
}

TEST(StartUp, DefaultDeletePasswordWhenTheUserHasNone) {
    Installation inst;
    inst.userDb().exec(QStringLiteral("DELETE FROM TABXELVAMO WHERE PARAMETRO='PasswordEliminaFotoSuViewer'"));
    inst.writeDefaultIni();
    std::unique_ptr<TFormMain> f;
    ASSERT_EQ(avvia({}, &f), QString());
    EXPECT_EQ(f->PasswordEliminazione().size(), 1);
}

TEST(StartUp, RealExecutableWithoutParameterFileExitsZeroWithTheText) {
    QProcess viewer;
    QTemporaryDir empty;
    // The executable's own folder holds no parameter file.
    const QString exe = empty.filePath(QStringLiteral("zolscanviewer"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZSV_VIEWER_EXE), exe));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    viewer.setProcessEnvironment(env);
    viewer.start(exe, {});
    ASSERT_TRUE(viewer.waitForFinished(60000));
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(viewer.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Esecuzione non consentita:\r\nFile ParametriZolScan.ini non trovato\n")))
        << err.toStdString();
}
