#include "browser/PhotoFiles.h"

#include "platform/Error.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

using zsv::Error;

void SpostaFotoEliminata(const QString& foto) {
    const QString cartella = zsv::path::folderPart(foto) + QStringLiteral("immagini_del");
    if (!QFileInfo(cartella).isDir())
        QDir().mkdir(cartella);
    if (!QFileInfo(cartella).isDir())
        throw Error(QStringLiteral("Cartella %1 non trovata").arg(cartella));
    const QString destinazione = zsv::path::join(cartella, zsv::path::namePart(foto));

    // Same disk: one rename moves the photo and replaces a same-named file at once.
    if (std::rename(QFile::encodeName(foto).constData(), QFile::encodeName(destinazione).constData()) == 0)
        return;
    const int errore = errno;
    if (errore != EXDEV)
        throw Error(QString::fromLocal8Bit(std::strerror(errore)));

    // Another disk: copy in full and flush, and only then remove the photo.
    QFile origine(foto);
    if (!origine.open(QIODevice::ReadOnly))
        throw Error(origine.errorString());
    QSaveFile copia(destinazione);
    if (!copia.open(QIODevice::WriteOnly))
        throw Error(copia.errorString());
    while (!origine.atEnd()) {
        const QByteArray blocco = origine.read(1 << 20);
        if (blocco.isEmpty() && origine.error() != QFile::NoError)
            throw Error(origine.errorString());
        if (copia.write(blocco) != blocco.size())
            throw Error(copia.errorString());
    }
    if (!copia.commit())
        throw Error(copia.errorString());
    origine.close();
    if (!QFile::remove(foto))
        throw Error(QStringLiteral("Impossibile eliminare il file %1").arg(foto));
}
