#include "browser/EliminazioneFoto.h"

#include "browser/PhotoFiles.h"
#include "imaging/PhotoFile.h"
#include "imaging/Thumbnail.h"
#include "platform/Error.h"
#include "platform/FbDatabase.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using zsv::Error;

namespace {

const QString kPrefissoRegistro = QStringLiteral(".zsv-eliminazione-");
const QString kSuffissoRegistro = QStringLiteral(".txt");
// The record's first and last lines: a record cut short by a power cut lacks the last one and is
// left alone (its row was not deleted yet: the record is synced before).
const QByteArray kIntestazione = QByteArrayLiteral("ZolScanViewer eliminazione 1");
const QByteArray kChiusura = QByteArrayLiteral("FINE");
// Far beyond any record of ours: a larger file of that name is not one.
constexpr qint64 kMassimoRegistro = 16 * 1024;
// What a copy onto another disk needs beyond the photo's bytes (the record, folder entries).
constexpr qint64 kMargineSpazio = 1024 * 1024;

// What a record says: the row, the photo's file name in the folder above "immagini_del", and the
// row's file columns as they were (a later row naming the same file keeps it).
struct Contenuto {
    qint64 Id = 0;
    QString Foto;
    QString PercorsoFoto;
    QString NomeFile;
};

QByteArray valore(const QString& testo) {
    return testo.toUtf8().toPercentEncoding();
}

QByteArray testoDi(const Contenuto& c) {
    QByteArray t = kIntestazione + '\n';
    t += "ID=" + QByteArray::number(c.Id) + '\n';
    t += "FOTO=" + valore(c.Foto) + '\n';
    t += "PERCORSOFOTO=" + valore(c.PercorsoFoto) + '\n';
    t += "NOMEFILE=" + valore(c.NomeFile) + '\n';
    return t + kChiusura + '\n';
}

bool nomeSemplice(const QString& nome) {
    return !nome.isEmpty() && nome != QLatin1String(".") && nome != QLatin1String("..") &&
           !nome.contains(u'/') && !nome.contains(QChar(0));
}

std::optional<Contenuto> leggiContenuto(const QByteArray& testo) {
    QList<QByteArray> righe = testo.split('\n');
    // The text ends with a newline: the last piece is empty.
    if (righe.size() < 3 || !righe.last().isEmpty())
        return std::nullopt;
    righe.removeLast();
    if (righe.first() != kIntestazione || righe.last() != kChiusura)
        return std::nullopt;
    QHash<QByteArray, QString> valori;
    for (qsizetype i = 1; i + 1 < righe.size(); ++i) {
        const qsizetype uguale = righe[i].indexOf('=');
        if (uguale <= 0)
            return std::nullopt;
        valori.insert(righe[i].left(uguale),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(righe[i].mid(uguale + 1))));
    }
    for (const char* chiave : {"ID", "FOTO", "PERCORSOFOTO", "NOMEFILE"})
        if (!valori.contains(chiave))
            return std::nullopt;
    Contenuto c;
    bool ok = false;
    c.Id = valori.value("ID").toLongLong(&ok);
    c.Foto = valori.value("FOTO");
    c.PercorsoFoto = valori.value("PERCORSOFOTO");
    c.NomeFile = valori.value("NOMEFILE");
    if (!ok || !nomeSemplice(c.Foto))
        return std::nullopt;
    return c;
}

QString testoDiSistema(int errore) {
    char buffer[256];
    return QString::fromLocal8Bit(::strerror_r(errore, buffer, sizeof buffer));
}

// Makes the folder's entries (a file made, renamed or removed in it) last through a power cut.
void sincronizzaCartella(const QString& cartella) {
    const int fd =
        ::open(QFile::encodeName(cartella).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// The record of a delete in progress, locked while this object has it.
class Registro {
public:
    Registro() = default;
    Registro(Registro&& altro) noexcept
        : fd_(std::exchange(altro.fd_, -1)), percorso_(std::move(altro.percorso_)) {}
    Registro& operator=(Registro&&) = delete;
    Registro(const Registro&) = delete;
    ~Registro() { Lascia(); }

    // Written, synced and its folder synced, before the row goes.  Throws the reason.
    static Registro Scrivi(const QString& cartellaEliminate, const Contenuto& c) {
        Registro r;
        for (int tentativo = 0; tentativo < 16 && r.fd_ < 0; ++tentativo) {
            r.percorso_ = QFile::encodeName(
                zsv::path::join(cartellaEliminate, kPrefissoRegistro + QString::number(c.Id) +
                                                       u'-' + zsv::imaging::randomPart() + kSuffissoRegistro));
            r.fd_ = ::open(r.percorso_.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (r.fd_ < 0 && errno != EEXIST)
                break;
        }
        if (r.fd_ < 0)
            throw nonScritto(cartellaEliminate, errno);
        // Held until the record goes: a start elsewhere on this machine leaves it to us.
        ::flock(r.fd_, LOCK_EX);
        const QByteArray testo = testoDi(c);
        const char* dati = testo.constData();
        qsizetype resta = testo.size();
        while (resta > 0) {
            const ssize_t n = ::write(r.fd_, dati, std::size_t(resta));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int errore = n == 0 ? ENOSPC : errno;
                r.Rimuovi();
                throw nonScritto(cartellaEliminate, errore);
            }
            dati += n;
            resta -= n;
        }
        if (::fsync(r.fd_) != 0) {
            const int errore = errno;
            r.Rimuovi();
            throw nonScritto(cartellaEliminate, errore);
        }
        sincronizzaCartella(cartellaEliminate);
        return r;
    }

    // The delete is whole (or undone): the record goes.
    void Rimuovi() {
        if (fd_ < 0)
            return;
        ::unlink(percorso_.constData());
        Lascia();
    }
    // The record stays for the next start.
    void Lascia() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    static Error nonScritto(const QString& cartella, int errore) {
        return Error(QStringLiteral("Impossibile scrivere nella cartella %1: %2")
                         .arg(cartella, testoDiSistema(errore)));
    }

    int fd_ = -1;
    QByteArray percorso_;
};

bool eFile(const QString& percorso) {
    return !percorso.isEmpty() && QFileInfo(percorso).isFile();
}

// The photo aside and the thumbnail gone.  False, with the reason, when the photo could not be
// moved and is still in its folder.
bool spostaFile(const QString& foto, QString* errore) {
    if (eFile(foto)) {
        try {
            const QString dove = SpostaFotoEliminata(foto);
            // The move lasts through a power cut before its record goes.
            sincronizzaCartella(zsv::path::folderPart(foto));
            sincronizzaCartella(zsv::path::folderPart(dove));
        } catch (const std::exception& e) {
            // Gone all the same: another program completed this delete meanwhile.
            if (eFile(foto)) {
                if (errore)
                    *errore = zsv::messageOf(e);
                return false;
            }
        }
    }
    const QString miniatura = zsv::imaging::GetFileMiniatura(foto);
    if (QFileInfo::exists(miniatura))
        QFile::remove(miniatura);
    return true;
}

// The folders whose records this process has looked at (the start's, and each one a delete went
// into), so that each is listed once.
std::mutex gMutexViste;
QSet<QString> gViste;

// True the first time a folder is named.
bool primaVolta(const QString& cartella) {
    const std::lock_guard lock(gMutexViste);
    const QString chiave = QDir::cleanPath(cartella);
    if (gViste.contains(chiave))
        return false;
    gViste.insert(chiave);
    return true;
}

// What an earlier delete into this folder left half way, looked at before the first delete into
// it when the start did not (a folder other than the installation's).
void RecuperaUnaVolta(fb::Database& archivio, const QString& cartella) {
    if (!primaVolta(cartella))
        return;
    try {
        RecuperaEliminazioni(archivio, cartella);
    } catch (const std::exception&) {
        // Tried again at the next start; this delete goes on.
    }
}

} // namespace

bool IsRegistroEliminazione(const QString& nome) {
    return nome.startsWith(kPrefissoRegistro) && nome.endsWith(kSuffissoRegistro);
}

void VerificaEliminazione(const QString& foto) {
    const QString cartella = zsv::path::folderPart(foto);
    const QByteArray nativaCartella =
        QFile::encodeName(cartella.isEmpty() ? QStringLiteral(".") : cartella);
    struct stat st {};
    struct stat dir {};
    if (::stat(QFile::encodeName(foto).constData(), &st) != 0 ||
        ::stat(nativaCartella.constData(), &dir) != 0)
        throw Error(QStringLiteral("Impossibile leggere il file %1").arg(foto));
    // The photo leaves its folder.
    if (!zsv::imaging::folderWritable(cartella))
        throw Error(
            QStringLiteral("Non si hanno i permessi per scrivere nella cartella %1").arg(cartella));
    const uid_t io = ::geteuid();
    if ((dir.st_mode & S_ISVTX) && io != 0 && st.st_uid != io && dir.st_uid != io)
        throw Error(QStringLiteral("Il file %1 è dell'utente %2 e la cartella %3 permette a "
                                   "ciascuno di spostare solo i propri file")
                        .arg(foto, zsv::imaging::userName(st.st_uid), cartella));
    // Its place aside, made (one level) when missing.
    const QString eliminate = CartellaEliminateDi(foto);
    if (!QFileInfo(eliminate).isDir())
        QDir().mkdir(eliminate);
    if (!QFileInfo(eliminate).isDir())
        throw Error(QStringLiteral("Cartella %1 non trovata").arg(eliminate));
    if (!zsv::imaging::folderWritable(eliminate))
        throw Error(QStringLiteral("Non si hanno i permessi per scrivere nella cartella %1")
                        .arg(eliminate));
    // On another disk the photo is copied whole before it leaves: there must be room for it.
    struct stat del {};
    struct statvfs spazio {};
    if (::stat(QFile::encodeName(eliminate).constData(), &del) == 0 && del.st_dev != st.st_dev &&
        ::statvfs(QFile::encodeName(eliminate).constData(), &spazio) == 0) {
        const qint64 libero = qint64(spazio.f_bavail) * qint64(spazio.f_frsize);
        if (libero < qint64(st.st_size) + kMargineSpazio)
            throw Error(QStringLiteral("Non c'è spazio sufficiente sul disco di %1 per la foto %2")
                            .arg(eliminate, foto));
    }
}

TEsitoEliminazione EliminaFoto(fb::Database& archivio, qint64 id, const QString& foto,
                               const TOpzioniEliminazione& opzioni) {
    TEsitoEliminazione esito;
    const bool conFile = eFile(foto);
    if (conFile) {
        try {
            VerificaEliminazione(foto);
        } catch (const Error& e) {
            esito.Stato = TEsitoEliminazione::TStato::NonEseguibile;
            esito.Motivo = e.message();
            return esito;
        }
        RecuperaUnaVolta(archivio, zsv::path::folderPart(foto));
    }
    // A row held by another program fails at once instead of waiting.
    fb::Transaction tr(archivio, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    Contenuto contenuto;
    {
        fb::Statement riga(archivio, tr);
        riga.prepare(QStringLiteral("SELECT PERCORSOFOTO, NOMEFILE FROM ZOLITEMPHOTO WHERE ID=") +
                     QString::number(id));
        riga.execute();
        if (riga.eof())
            return esito;
        contenuto.Id = id;
        contenuto.Foto = zsv::path::namePart(foto);
        contenuto.PercorsoFoto = riga.asText(0);
        contenuto.NomeFile = riga.asText(1);
    }
    std::optional<Registro> registro;
    if (conFile) {
        try {
            registro.emplace(Registro::Scrivi(CartellaEliminateDi(foto), contenuto));
        } catch (const Error& e) {
            esito.Stato = TEsitoEliminazione::TStato::NonEseguibile;
            esito.Motivo = e.message();
            return esito;
        }
    }
    bool commitInviato = false;
    try {
        fb::Statement st(archivio, tr);
        st.prepare(QStringLiteral("DELETE FROM ZOLITEMPHOTO WHERE ID=") + QString::number(id));
        st.execute();
        commitInviato = true;
        tr.commit();
    } catch (...) {
        // Before the commit went out nothing was deleted, and neither is the record wanted.
        // A commit without its answer may have been taken: the record stays, and the next start
        // completes the move or drops it, as the row says.
        if (registro) {
            if (commitInviato)
                registro->Lascia();
            else
                registro->Rimuovi();
        }
        throw;
    }
    esito.Stato = TEsitoEliminazione::TStato::Eliminata;
    if (opzioni.DopoRiga)
        opzioni.DopoRiga();
    if (foto.isEmpty())
        return esito;
    const bool spostata = spostaFile(foto, &esito.ErroreFile);
    if (registro) {
        if (spostata)
            registro->Rimuovi();
        else
            registro->Lascia();
    }
    return esito;
}

TRecuperoEliminazioni RecuperaEliminazioni(fb::Database& archivio, const QString& cartella) {
    // Looked at now: the first delete into it need not list it again.
    (void)primaVolta(cartella);
    TRecuperoEliminazioni esito;
    const QString eliminate = zsv::path::join(cartella, kCartellaEliminate);
    const QStringList nomi = QDir(eliminate).entryList(
        {kPrefissoRegistro + u'*' + kSuffissoRegistro}, QDir::Files | QDir::Hidden, QDir::Name);
    if (nomi.isEmpty())
        return esito;
    fb::Transaction tr(archivio, fb::TransactionKind::ReadCommittedReadOnly);
    tr.start();
    const auto conta = [&](const QString& sql, const QStringList& testi) {
        fb::Statement st(archivio, tr);
        st.prepare(sql, fb::ParamParsing::Named);
        for (int i = 0; i < testi.size(); ++i)
            st.bind(QStringLiteral("P%1").arg(i), testi[i]);
        st.execute();
        return st.asInteger(0);
    };
    const QDateTime abbandonato = QDateTime::currentDateTimeUtc().addSecs(
        -std::chrono::duration_cast<std::chrono::seconds>(kEtaRegistroAbbandonato).count());
    for (const QString& nome : nomi) {
        const QString percorso = zsv::path::join(eliminate, nome);
        const QByteArray nativo = QFile::encodeName(percorso);
        const int fd = ::open(nativo.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue; // gone meanwhile: its delete ended
        struct Chiudi {
            int fd;
            ~Chiudi() { ::close(fd); }
        } chiudi{fd};
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMassimoRegistro) {
            ++esito.Lasciate;
            continue;
        }
        // A delete still running here holds its record.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (::fstat(fd, &st) == 0 && st.st_nlink == 0)) {
            ++esito.Lasciate;
            continue;
        }
        QByteArray testo(qsizetype(st.st_size), '\0');
        const ssize_t letti = ::read(fd, testo.data(), std::size_t(testo.size()));
        const std::optional<Contenuto> c =
            letti == ssize_t(testo.size()) ? leggiContenuto(testo) : std::nullopt;
        if (!c) {
            ++esito.Lasciate;
            continue;
        }
        const QString foto = zsv::path::join(cartella, c->Foto);
        if (conta(QStringLiteral("SELECT COUNT(*) FROM ZOLITEMPHOTO WHERE ID=") +
                      QString::number(c->Id),
                  {}) > 0) {
            // Its row was never deleted: the delete did not happen, nothing to complete.
            if (QFileInfo(percorso).lastModified().toUTC() < abbandonato) {
                ::unlink(nativo.constData());
                ++esito.Annullate;
            } else {
                ++esito.Lasciate;
            }
            continue;
        }
        // A row filed since under the same file keeps it.
        const bool altraRiga =
            !c->NomeFile.isEmpty() &&
            conta(QStringLiteral("SELECT COUNT(*) FROM ZOLITEMPHOTO WHERE NOMEFILE = :P0 AND "
                                 "COALESCE(PERCORSOFOTO, '') = :P1"),
                  {c->NomeFile, c->PercorsoFoto}) > 0;
        if (!altraRiga && !spostaFile(foto, nullptr)) {
            ++esito.Lasciate;
            continue;
        }
        ::unlink(nativo.constData());
        ++esito.Completate;
    }
    tr.commit();
    return esito;
}
