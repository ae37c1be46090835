// pick: what an integrating program does to let the user choose a photo of an item.
//   1. register the request in ZOLVIEWERCALL of the archive the user's parameters name;
//   2. let go of every connection (an embedded database admits one process at a time);
//   3. run the viewer with UTENTE, DITTA and ZOLVIEWERCALL and wait for it;
//   4. read the choice back from the same row.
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

#include <optional>

using zsv::Error;

namespace zsctl {

namespace {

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
        throw Error(QStringLiteral("viewer %1 non trovato o non eseguibile").arg(viewer));

    const Call call = registerCall(inst, item, cl.value(QStringLiteral("ext")), viewOnly);

    QProcess process;
    process.setProgram(viewer);
    process.setArguments({QStringLiteral("UTENTE=%1").arg(inst.user()),
                          QStringLiteral("DITTA=%1").arg(inst.company()),
                          QStringLiteral("ZOLVIEWERCALL=%1").arg(call.id)});
    process.setWorkingDirectory(inst.dir());
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(-1))
        throw Error(
            QStringLiteral("avvio del viewer %1 fallito: %2").arg(viewer, process.errorString()));
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        throw Error(QStringLiteral("il viewer è terminato in modo anomalo"));

    const int code = process.exitCode();
    const std::optional<qint64> choice = readChoice(call, inst.charset());
    if (code == 0 && choice && *choice != -1)
        printLine(QStringLiteral("Foto scelta: %1").arg(*choice));
    else if (code == 1)
        printLine(QStringLiteral("Chiamata annullata"));
    else
        printLine(QStringLiteral("Nessuna foto scelta"));
    return code;
}

} // namespace zsctl
