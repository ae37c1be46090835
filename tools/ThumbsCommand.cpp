// thumbs: makes the missing thumbnails of every photo at once, on all cores, for installers
// after a bulk import.  The photos are those of the installation's archive (active rows) or the
// JPEG files under the folders given.  A thumbnail already there is left as the viewer leaves it.
#include "Commands.h"
#include "Installation.h"
#include "ProgressBar.h"

#include "imaging/Thumbnail.h"
#include "platform/Error.h"
#include "platform/FbDatabase.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "qks/QKSDBUtility.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <vector>

using zsv::Error;

namespace zsctl {

namespace {

// Outcome of one photo: Creata when the thumbnail's state changed during the call, Presente when
// it was there and unchanged, Fallita when anything went wrong.
enum class Esito { Creata, Presente, Fallita };

// Default-constructed as Fallita with no reason; motivo is filled only for failures.
struct Risultato {
    Esito esito = Esito::Fallita;
    QString motivo;
};

// Either dir (an installation) or cartelle (folders) ends up set, never both; thread 0 means
// --threads was not given.
struct Argomenti {
    QString dir;
    QStringList cartelle;
    int thread = 0;
};

// Words not starting with "--" are folders. An option takes its value after "=" or, for --dir and
// --threads only, from the next word; --dir may appear once, while a repeated --threads keeps the
// last value.
Argomenti leggiArgomenti(const QStringList& args) {
    Argomenti a;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        if (!arg.startsWith(QLatin1String("--"))) {
            a.cartelle << arg;
            continue;
        }
        QString nome = arg.mid(2);
        QString valore;
        // For "--threads=8" nome becomes "threads" and valore "8"; for "--threads 8" the value is
        // taken from the following word instead.
        if (const qsizetype eq = nome.indexOf(u'='); eq >= 0) {
            valore = nome.mid(eq + 1);
            nome.truncate(eq);
        } else if (nome == QLatin1String("dir") || nome == QLatin1String("threads")) {
            if (i + 1 >= args.size())
                throw Error(QStringLiteral("manca il valore di --%1").arg(nome));
            valore = args[++i];
        }
        if (nome == QLatin1String("dir")) {
            if (!a.dir.isEmpty())
                throw Error(QStringLiteral("opzione --dir ripetuta"));
            a.dir = valore;
        } else if (nome == QLatin1String("threads")) {
            bool ok = false;
            a.thread = valore.toInt(&ok, 10);
            if (!ok || a.thread < 1)
                throw Error(QStringLiteral("valore di --threads non valido: \"%1\"").arg(valore));
        } else {
            throw Error(QStringLiteral("opzione sconosciuta: --%1").arg(nome));
        }
    }
    // Both empty or both given is an error: exactly one source of photos is accepted.
    if (a.dir.isEmpty() == a.cartelle.isEmpty())
        throw Error(QStringLiteral("indicare --dir oppure una o più cartelle"));
    return a;
}

// The viewer's own sub-folders, matched in any letter case; fotoDellaCartella never descends into
// them.
bool cartellaPropria(const QString& nome) {
    return nome.compare(QLatin1String("miniature"), Qt::CaseInsensitive) == 0 ||
           nome.compare(QLatin1String("immagini_del"), Qt::CaseInsensitive) == 0;
}

// The JPEG files under a folder, its sub-folders included, except the viewer's own ones, which
// are never entered: a "miniature" folder of a years-old installation holds as many entries as
// the photos beside it.
QStringList fotoDellaCartella(const QString& cartella) {
    if (!QFileInfo(cartella).isDir())
        throw Error(QStringLiteral("cartella %1 non trovata").arg(cartella));
    QStringList foto;
    // An explicit stack instead of a recursive iterator, so a skipped folder is never read at all;
    // takeLast makes the walk depth-first.
    QStringList daVisitare{cartella};
    while (!daVisitare.isEmpty()) {
        const QString corrente = daVisitare.takeLast();
        // QDir::Files without QDir::System: FIFOs, sockets and devices are not listed.
        QDirIterator it(corrente, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isDir()) {
                // Linked folders are not followed, so a link back up the tree cannot make the walk
                // endless.
                if (!info.isSymLink() && !cartellaPropria(info.fileName()))
                    daVisitare << info.filePath();
                continue;
            }
            const QString suffisso = info.suffix();
            if (suffisso.compare(QLatin1String("jpg"), Qt::CaseInsensitive) == 0 ||
                suffisso.compare(QLatin1String("jpeg"), Qt::CaseInsensitive) == 0)
                foto << info.absoluteFilePath();
        }
    }
    // Sorted by full path, so the same folder always yields the same order, and the summary lists
    // its failures in that order.
    foto.sort();
    return foto;
}

// The photo files of the active rows of the installation's archive, resolved as the viewer does:
// an empty folder is the photo folder (IMAGEPATH of the parameter file, else "scan" beside it),
// a name without extension gets ".jpg".
QStringList fotoDellInstallazione(const QString& dir) {
    const Installation inst(dir);
    const QString archivio = inst.userArchive();
    const zsv::IniFile ini(inst.iniPath());
    QString cartella = ini.value(QStringLiteral("CONFIG"), QStringLiteral("IMAGEPATH"));
    if (cartella.isEmpty())
        cartella = inst.filePath(QStringLiteral("scan"));

    fb::Database db;
    db.setCharset(inst.charset());
    try {
        ConnettiDatabase(db, archivio);
    } catch (const std::exception& e) {
        throw Error::withContext(
            QStringLiteral("connessione fallita all'archivio %1").arg(archivio), zsv::messageOf(e));
    }
    fb::Transaction tr(db);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(QStringList{"SELECT", "  PERCORSOFOTO, NOMEFILE", "FROM", "  ZOLITEMPHOTO", "WHERE",
                           "  STATUS='ATTIVO'", "ORDER BY", "  ID"});
    QStringList foto;
    QSet<QString> viste;
    // Rows come in ID order and a path already seen is skipped, so several rows pointing at one
    // file give a single thumbnail job.
    for (st.execute(); !st.eof(); st.next()) {
        const QString nome = st.asText(QStringLiteral("NOMEFILE"));
        if (nome.isEmpty())
            continue;
        const QString percorso = st.asText(QStringLiteral("PERCORSOFOTO"));
        QString file = nome;
        if (zsv::path::extension(nome).isEmpty())
            file += QStringLiteral(".jpg");
        // For NOMEFILE "1234" with empty PERCORSOFOTO and photo folder "/data/scan", the path is
        // "/data/scan/1234.jpg"; a row's own PERCORSOFOTO takes the place of the photo folder.
        const QString path =
            zsv::path::withTrailingSeparator(percorso.isEmpty() ? cartella : percorso) + file;
        if (!viste.contains(path)) {
            viste.insert(path);
            foto << path;
        }
    }
    return foto;
}

// Joins the non-empty lines of a message, each trimmed, with " - ", so one failure stays on one
// summary line.
QString unaRiga(const QString& testo) {
    QStringList parti;
    for (const QString& riga :
         testo.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
        parti << riga.trimmed();
    return parti.join(QStringLiteral(" - "));
}

// File state compared before and after creation; two missing files compare equal because both keep
// the defaults.
struct StatoMiniatura {
    bool esiste = false;
    qint64 dimensione = -1;
    QDateTime modifica;
    bool operator==(const StatoMiniatura&) const = default;
};

StatoMiniatura statoDi(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, info.size(), info.lastModified()};
}

Risultato crea(const QString& foto) {
    const QFileInfo info(foto);
    if (!info.exists())
        return {Esito::Fallita, QStringLiteral("foto non trovata")};
    // A FIFO or a device named like a photo would block the reader for good.
    if (!info.isFile())
        return {Esito::Fallita, QStringLiteral("non è un file regolare")};
    // The thumbnail's path, whose state is taken on both sides of the creation call.
    const QString miniatura = zsv::imaging::GetFileMiniatura(foto);
    const StatoMiniatura prima = statoDi(miniatura);
    try {
        // It leaves a thumbnail that will do alone, as in the viewer.
        zsv::imaging::CreaMiniatura(foto);
    } catch (const std::exception& e) {
        return {Esito::Fallita, unaRiga(zsv::messageOf(e))};
    }
    const StatoMiniatura dopo = statoDi(miniatura);
    if (!dopo.esiste)
        return {Esito::Fallita, QStringLiteral("miniatura non scritta")};
    // Unchanged existence, size and modification time count as already present; any change counts
    // as created.
    return {prima == dopo ? Esito::Presente : Esito::Creata, {}};
}

} // namespace

int runThumbs(const QStringList& args) {
    const Argomenti a = leggiArgomenti(args);
    QStringList foto;
    if (!a.dir.isEmpty()) {
        foto = fotoDellInstallazione(a.dir);
    } else {
        // Drops files reached twice, as when a folder and one of its sub-folders are both given;
        // the order of first appearance is kept.
        QSet<QString> viste;
        for (const QString& c : a.cartelle)
            for (const QString& f : fotoDellaCartella(c))
                if (!viste.contains(f)) {
                    viste.insert(f);
                    foto << f;
                }
    }

    // One slot per photo, each written only by the worker that took its index, so results need no
    // lock and keep the photo order.
    std::vector<Risultato> risultati(foto.size());
    // prossima hands out photo indices: each fetch-and-increment gives a different index, so every
    // photo is handled exactly once; fatte counts finished photos for the progress bar.
    std::atomic<int> prossima{0};
    std::atomic<int> fatte{0};
    QThreadPool pool;
    // --threads wins; otherwise the core count, at least one.
    const int thread = a.thread > 0 ? a.thread : std::max(1, QThread::idealThreadCount());
    pool.setMaxThreadCount(thread);
    {
        ProgressBar bar(QStringLiteral("Miniature"), int(foto.size()));
        // No more tasks than photos; with no photos none is started and waitForDone returns at
        // once.
        for (int t = 0; t < std::min<int>(thread, int(foto.size())); ++t)
            pool.start([&] {
                // A worker keeps taking indices until one falls past the end, then returns.
                for (int i = prossima++; i < foto.size(); i = prossima++) {
                    risultati[i] = crea(foto[i]);
                    ++fatte;
                }
            });
        // Polls every 100 ms, redrawing the bar with the count finished so far, until every task
        // has ended.
        while (!pool.waitForDone(100))
            bar.update(fatte.load());
        bar.finish();
    }

    int create = 0, presenti = 0;
    QStringList fallite;
    for (qsizetype i = 0; i < foto.size(); ++i) {
        switch (risultati[i].esito) {
        case Esito::Creata:
            ++create;
            break;
        case Esito::Presente:
            ++presenti;
            break;
        case Esito::Fallita:
            fallite << QStringLiteral("  %1: %2").arg(foto[i], risultati[i].motivo);
            break;
        }
    }
    printLine(QStringLiteral("Foto esaminate: %1").arg(foto.size()));
    printLine(QStringLiteral("Miniature create: %1").arg(create));
    printLine(QStringLiteral("Miniature già presenti: %1").arg(presenti));
    printLine(QStringLiteral("Miniature non riuscite: %1").arg(fallite.size()));
    for (const QString& f : fallite)
        printLine(f);
    // Any failed photo makes the exit code 1; thumbnails already present do not.
    return fallite.isEmpty() ? 0 : 1;
}

} // namespace zsctl
