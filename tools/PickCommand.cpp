// pick: what an integrating program does to let the user choose a photo of an item.
//   1. register the request in ZOLVIEWERCALL of the archive the user's parameters name;
//   2. let go of every connection (an embedded database admits one process at a time);
//   3. run the viewer with UTENTE, DITTA and ZOLVIEWERCALL and wait for it;
//   4. read the choice back from the same row.
// Its exit code says how the call ended (see kExit* below, documented in its help and the README):
// a calling program must never take a viewer that did not start, or ended without a choice, for
// a confirmed one.
#include "CommandLine.h"
#include "Commands.h"
#include "Databases.h"
#include "Installation.h"

#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "qks/QKSDBUtility.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <optional>

using zsv::Error;

namespace zsctl {

namespace {

// Exit codes of pick.  2 is every subcommand's own failure (options, archive).
constexpr int kExitChosen = 0;     // a photo was chosen (--view-only: the viewer was closed)
constexpr int kExitCancelled = 1;  // the user pressed "Annulla"
constexpr int kExitNotStarted = 3; // the viewer could not be run or refused to start
constexpr int kExitNoChoice = 4;   // the viewer ended without writing a choice

// What the viewer prints on standard error, as its box says, when its start-up is refused.
const QByteArray kRifiuto = QByteArrayLiteral("Esecuzione non consentita:");
// The start of the viewer's standard error that is kept to look for it (it comes first).
constexpr qsizetype kErroriTenuti = 64 << 10;

struct Call {
    QString archive; // connection string of the archive
    qint64 id = 0;
};

fb::Database openArchive(const QString& archive, zsv::Charset charset) {
    fb::Database db;
    db.setCharset(charset);
    try {
        ConnettiDatabase(db, archive);
    } catch (const std::exception& e) {
        throw Error::withContext(QStringLiteral("connessione fallita all'archivio %1").arg(archive),
                                 zsv::messageOf(e));
    }
    return db;
}

Call registerCall(const Installation& inst, const QString& item, const QString& ext,
                  bool viewOnly) {
    Call call;
    call.archive = inst.userArchive();
    fb::Database db = openArchive(call.archive, inst.charset());
    call.id =
        queryInteger(db, QStringLiteral("SELECT GEN_ID(IDZOLVIEWERCALL,1) FROM RDB$DATABASE"));
    fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(QStringList{"INSERT INTO ZOLVIEWERCALL (",
                           "  ID, DATAORA, OPERATORE, CODICEITEM, ESTENSIONECODICE, IDFOTOSCELTA",
                           ") VALUES (", "  :ID, :DATAORA, :OPERATORE, :ITEM, :EXT, :SCELTA", ")"},
               fb::ParamParsing::Named);
    st.bind(QStringLiteral("ID"), call.id);
    st.bind(QStringLiteral("DATAORA"), QDateTime::currentDateTime());
    st.bind(QStringLiteral("OPERATORE"), qint64(inst.user()));
    st.bind(QStringLiteral("ITEM"), item);
    st.bind(QStringLiteral("EXT"), ext);
    // -1 tells the viewer there is nothing to choose, only to look.
    if (viewOnly)
        st.bind(QStringLiteral("SCELTA"), qint64(-1));
    else
        st.bindNull(QStringLiteral("SCELTA"));
    st.execute();
    tr.commit();
    return call;
}

std::optional<qint64> readChoice(const Call& call, zsv::Charset charset) {
    fb::Database db = openArchive(call.archive, charset);
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(QStringLiteral("SELECT IDFOTOSCELTA FROM ZOLVIEWERCALL WHERE ID=%1").arg(call.id));
    st.execute();
    if (st.eof() || st.isNull(0))
        return std::nullopt;
    return st.asInteger(0);
}

// The reason of a refused start-up, on one line: what follows the refusal's first line.
QString motivoRifiuto(const QByteArray& errori) {
    const qsizetype at = errori.indexOf(kRifiuto);
    QString testo = QString::fromLocal8Bit(errori.mid(at + kRifiuto.size()));
    testo.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
    return testo.simplified();
}

int nonPartito(const QString& motivo) {
    printError(QStringLiteral("zolscanctl pick: il viewer non è partito: %1").arg(motivo));
    return kExitNotStarted;
}

} // namespace

int runPick(const QStringList& args) {
    const CommandLine cl(args,
                         {{QStringLiteral("dir"), OptionKind::Value},
                          {QStringLiteral("item"), OptionKind::Value},
                          {QStringLiteral("ext"), OptionKind::Value},
                          {QStringLiteral("view-only"), OptionKind::Flag},
                          {QStringLiteral("viewer"), OptionKind::Value}},
                         0);
    const Installation inst(cl.required(QStringLiteral("dir")));
    const QString item = cl.required(QStringLiteral("item"));
    const bool viewOnly = cl.has(QStringLiteral("view-only"));
    const QString viewer =
        QFileInfo(cl.has(QStringLiteral("viewer")) ? cl.value(QStringLiteral("viewer"))
                                                   : inst.filePath(QStringLiteral("zolscanviewer")))
            .absoluteFilePath();
    if (!QFileInfo(viewer).isFile() || !QFileInfo(viewer).isExecutable())
        return nonPartito(QStringLiteral("%1 non trovato o non eseguibile").arg(viewer));

    const Call call = registerCall(inst, item, cl.value(QStringLiteral("ext")), viewOnly);

    QProcess process;
    process.setProgram(viewer);
    process.setArguments({QStringLiteral("UTENTE=%1").arg(inst.user()),
                          QStringLiteral("DITTA=%1").arg(inst.company()),
                          QStringLiteral("ZOLVIEWERCALL=%1").arg(call.id)});
    process.setWorkingDirectory(inst.dir());
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // Its standard error passes through as it comes, and is looked at for a refused start-up.
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.setReadChannel(QProcess::StandardError);
    process.start();
    if (!process.waitForStarted(-1))
        return nonPartito(
            QStringLiteral("avvio di %1 fallito: %2").arg(viewer, process.errorString()));
    QByteArray errori;
    const auto inoltra = [&] {
        const QByteArray parte = process.readAllStandardError();
        std::fwrite(parte.constData(), 1, std::size_t(parte.size()), stderr);
        std::fflush(stderr);
        if (errori.size() < kErroriTenuti)
            errori += parte.left(kErroriTenuti - errori.size());
    };
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(-1);
        inoltra();
    }
    process.waitForFinished(-1);
    inoltra();
    if (errori.contains(kRifiuto))
        return nonPartito(
            QStringLiteral("Esecuzione non consentita: %1").arg(motivoRifiuto(errori)));

    const std::optional<qint64> choice = readChoice(call, inst.charset());
    if (process.exitStatus() != QProcess::NormalExit) {
        printLine(QStringLiteral("Nessuna foto scelta: il viewer è terminato in modo anomalo"));
        return kExitNoChoice;
    }
    const int code = process.exitCode();
    if (code == 0 && viewOnly) {
        printLine(QStringLiteral("Consultazione terminata"));
        return kExitChosen;
    }
    if (code == 0 && choice && *choice != -1) {
        printLine(QStringLiteral("Foto scelta: %1").arg(*choice));
        return kExitChosen;
    }
    if (code == 1) {
        printLine(QStringLiteral("Chiamata annullata"));
        return kExitCancelled;
    }
    printLine(code == 0 ? QStringLiteral("Nessuna foto scelta: il viewer è stato chiuso senza "
                                         "scriverne una")
                        : QStringLiteral("Nessuna foto scelta: il viewer è terminato con il "
                                         "codice %1")
                              .arg(code));
    return kExitNoChoice;
}

} // namespace zsctl
