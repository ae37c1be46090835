#include "browser/PhotoFiles.h"

#include "imaging/PhotoFile.h"
#include "platform/Error.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using zsv::Error;

namespace {

// More numbered names than anybody deletes photos of one name.
constexpr int kMostNumbers = 10000;

// A failed system call, by its errno; made into the user's message at the end.
struct ErroreDiSistema {
    int numero;
};

[[noreturn]] void fallita(int numero) {
    throw ErroreDiSistema{numero};
}

// Closes the descriptor when it goes.
class Descrittore {
public:
    explicit Descrittore(int fd) : fd_(fd) {}
    ~Descrittore() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descrittore(const Descrittore&) = delete;
    Descrittore& operator=(const Descrittore&) = delete;
    int get() const { return fd_; }
    bool chiudi() {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// A temporary copy in the folder, removed when it goes unless it has been given its name.
class CopiaTemporanea {
public:
    explicit CopiaTemporanea(QByteArray percorso) : percorso_(std::move(percorso)) {}
    ~CopiaTemporanea() {
        if (!percorso_.isEmpty())
            ::unlink(percorso_.constData());
    }
    CopiaTemporanea(const CopiaTemporanea&) = delete;
    CopiaTemporanea& operator=(const CopiaTemporanea&) = delete;
    const QByteArray& percorso() const { return percorso_; }
    void consegnata() { percorso_.clear(); }

private:
    QByteArray percorso_;
};

QString testoDiSistema(int errore) {
    char buffer[256];
    // The GNU strerror_r: thread-safe, returns the text (not always in the buffer).
    return QString::fromLocal8Bit(::strerror_r(errore, buffer, sizeof buffer));
}

bool scrivibile(const QString& cartella) {
    return ::faccessat(AT_FDCWD, QFile::encodeName(cartella).constData(), W_OK | X_OK,
                       AT_EACCESS) == 0;
}

// Why a file could not be moved or copied, in the user's terms, the system's own text last.
QString motivo(int errore, const QString& origine, const QString& destinazione) {
    switch (errore) {
    case EACCES:
    case EPERM:
        for (const QString& cartella : {origine, destinazione})
            if (!scrivibile(cartella))
                return QStringLiteral("non si hanno i permessi per scrivere nella cartella %1")
                    .arg(cartella);
        return QStringLiteral("non si hanno i permessi per spostare il file (%1)")
            .arg(testoDiSistema(errore));
    case EROFS:
        return QStringLiteral("il disco è in sola lettura");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("non c'è più spazio sul disco di %1").arg(destinazione);
    case EFBIG:
        return QStringLiteral("il file è troppo grande per il disco di %1").arg(destinazione);
    default:
        return testoDiSistema(errore);
    }
}

Error nonSpostata(const QString& foto, const QString& cartella, int errore) {
    return Error(QStringLiteral("Impossibile spostare il file %1 nella cartella %2: %3")
                     .arg(foto, cartella, motivo(errore, zsv::path::folderPart(foto), cartella)));
}

// "IMG_0001 (2).jpg" for n = 2; the name itself for n = 1.
QString nomeNumerato(const QString& nome, int n) {
    if (n == 1)
        return nome;
    const qsizetype punto = nome.lastIndexOf(u'.');
    const QString numero = QStringLiteral(" (%1)").arg(n);
    if (punto <= 0)
        return nome + numero;
    return nome.left(punto) + numero + nome.mid(punto);
}

enum class Esito {
    Preso,     // the file now has the name
    Occupato,  // the name belongs to another file, left as it was
    AltroDisco // the name is on another disk than the file
};

// Gives the file `da` the name `a` unless a file has it already, atomically.  Throws
// ErroreDiSistema for anything else.
Esito prendiNome(const QByteArray& da, const QByteArray& a) {
    if (::renameat2(AT_FDCWD, da.constData(), AT_FDCWD, a.constData(), RENAME_NOREPLACE) == 0)
        return Esito::Preso;
    int errore = errno;
    if (errore == EEXIST)
        return Esito::Occupato;
    if (errore == EXDEV)
        return Esito::AltroDisco;
    if (errore != EINVAL && errore != ENOSYS && errore != ENOTSUP)
        fallita(errore);
    // A file system without a rename that never replaces: a hard link never does either.
    if (::link(da.constData(), a.constData()) == 0) {
        if (::unlink(da.constData()) == 0)
            return Esito::Preso;
        errore = errno;
        ::unlink(a.constData());
        fallita(errore);
    }
    errore = errno;
    if (errore == EEXIST)
        return Esito::Occupato;
    if (errore == EXDEV)
        return Esito::AltroDisco;
    if (errore != EPERM && errore != ENOTSUP && errore != EMLINK)
        fallita(errore);
    // Nor hard links (or not of another user's file): the name is reserved by an exclusive
    // create, then the file takes the place of that empty file of ours.
    const int riservato = ::open(a.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (riservato < 0) {
        errore = errno;
        if (errore == EEXIST)
            return Esito::Occupato;
        fallita(errore);
    }
    ::close(riservato);
    if (::rename(da.constData(), a.constData()) == 0)
        return Esito::Preso;
    errore = errno;
    ::unlink(a.constData());
    if (errore == EXDEV)
        return Esito::AltroDisco;
    fallita(errore);
}

bool scriviTutto(int fd, const char* dati, qint64 quanti) {
    while (quanti > 0) {
        const ssize_t n = ::write(fd, dati, std::size_t(quanti));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        dati += n;
        quanti -= n;
    }
    return true;
}

// The whole photo copied into the folder under a temporary name of ours (the form the sweep of
// abandoned temporaries knows), synced, with the photo's mode and times.  Throws the errno.
QByteArray copiaInCartella(const QString& foto, const QString& cartella) {
    Descrittore origine(
        ::open(QFile::encodeName(foto).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (origine.get() < 0 || ::fstat(origine.get(), &st) != 0)
        fallita(errno);
    if (!S_ISREG(st.st_mode))
        fallita(EINVAL);
    QByteArray percorso;
    int fd = -1;
    for (int tentativo = 0; tentativo < 16 && fd < 0; ++tentativo) {
        percorso =
            QFile::encodeName(zsv::path::join(cartella, zsv::path::namePart(foto)) +
                              QStringLiteral(".zsv-") + zsv::imaging::randomPart() + QStringLiteral(".tmp"));
        fd = ::open(percorso.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        fallita(errno);
    Descrittore copia(fd);
    CopiaTemporanea temporanea(percorso);
    QByteArray blocco(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(origine.get(), blocco.data(), std::size_t(blocco.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fallita(errno);
        if (n == 0)
            break;
        if (!scriviTutto(copia.get(), blocco.constData(), n))
            fallita(errno);
    }
    const timespec tempi[2] = {st.st_atim, st.st_mtim};
    if (::fchmod(copia.get(), st.st_mode & 0777) != 0 || ::futimens(copia.get(), tempi) != 0 ||
        ::fsync(copia.get()) != 0 || !copia.chiudi())
        fallita(errno);
    temporanea.consegnata();
    return percorso;
}

} // namespace

QString SpostaFotoEliminata(const QString& foto) {
    const QString cartella = CartellaEliminateDi(foto);
    if (!QFileInfo(cartella).isDir())
        QDir().mkdir(cartella);
    if (!QFileInfo(cartella).isDir())
        throw Error(QStringLiteral("Cartella %1 non trovata").arg(cartella));
    // What an interrupted copy or turn left behind goes at the first visit.
    zsv::imaging::sweepFolderOfOnce(foto);
    zsv::imaging::sweepFolderOnce(zsv::path::withTrailingSeparator(cartella));

    const QString nome = zsv::path::namePart(foto);
    const QByteArray origine = QFile::encodeName(foto);
    try {
        // Same disk: one rename moves the photo under the first free name.
        int n = 1;
        for (; n <= kMostNumbers; ++n) {
            const QString destinazione = zsv::path::join(cartella, nomeNumerato(nome, n));
            const Esito esito = prendiNome(origine, QFile::encodeName(destinazione));
            if (esito == Esito::Preso)
                return destinazione;
            if (esito == Esito::AltroDisco)
                break;
        }
        if (n > kMostNumbers)
            fallita(EEXIST);

        // Another disk: a whole, synced copy takes the first free name, then the photo goes.
        CopiaTemporanea copia(copiaInCartella(foto, cartella));
        for (n = 1; n <= kMostNumbers; ++n) {
            const QString destinazione = zsv::path::join(cartella, nomeNumerato(nome, n));
            const QByteArray a = QFile::encodeName(destinazione);
            const Esito esito = prendiNome(copia.percorso(), a);
            if (esito == Esito::Occupato)
                continue;
            if (esito != Esito::Preso)
                fallita(EXDEV);
            copia.consegnata();
            if (::unlink(origine.constData()) != 0) {
                const int errore = errno;
                // The photo stays where it was: no second copy of it is left aside.
                ::unlink(a.constData());
                throw Error(QStringLiteral("Impossibile eliminare il file %1: %2")
                                .arg(foto, motivo(errore, zsv::path::folderPart(foto), cartella)));
            }
            return destinazione;
        }
        fallita(EEXIST);
    } catch (const ErroreDiSistema& e) {
        throw nonSpostata(foto, cartella, e.numero);
    }
}

const QString kCartellaEliminate = QStringLiteral("immagini_del");

QString CartellaEliminateDi(const QString& foto) {
    return zsv::path::folderPart(foto) + kCartellaEliminate;
}
