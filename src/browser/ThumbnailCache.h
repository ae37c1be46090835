#pragma once
// Decoded thumbnails kept in memory, so that painting a panel never reads a file.  An entry
// remembers the state of the files it was made from (photo and thumbnail file: size and
// modification time), which the loader compares to tell a rotated, deleted or replaced photo.
// Failures are entries too, so a photo that does not decode is not tried at every paint.
// Bounded by bytes, least recently used first out.  Window thread only.
#include "imaging/PhotoFile.h"

#include <QCache>
#include <QImage>
#include <QString>

// The state of one file: size and modification time, or -1 and -1 when there is no regular file.
struct TStatoFile {
    qint64 Dimensione = -1;
    qint64 Modifica = -1; // ns since the epoch
    bool operator==(const TStatoFile&) const = default;
    // One status read of the path, no open.
    static TStatoFile Di(const QString& path);
    static TStatoFile Da(const zsv::imaging::FileState& stato) {
        return {stato.size, stato.modifiedNs};
    }
};

// What a thumbnail was made from: the photo file and the thumbnail file beside it.
struct TChiaveMiniatura {
    TStatoFile Foto;
    TStatoFile Miniatura;
    bool operator==(const TChiaveMiniatura&) const = default;
};

struct TVoceMiniatura {
    QImage Immagine; // the thumbnail's picture; null for a failure
    // The picture for panels drawn at Scala device pixels a pixel, when the photo has more pixels
    // than the thumbnail (its device pixel ratio is Scala); null otherwise.
    QImage Nitida;
    double Scala = 1.0; // the scale the entry was made for
    TChiaveMiniatura Chiave;
    QString Errore;          // why there is no picture
    int Generazione = 0;     // the loader's generation that last checked the files
    qint64 VerificataMs = 0; // when, on the loader's clock
    bool Fallita() const { return Immagine.isNull(); }
};

class TThumbnailCache {
public:
    explicit TThumbnailCache(qint64 maxBytes);

    // The entry of a photo, or nullptr; marks it as recently used.
    TVoceMiniatura* Trova(const QString& foto);
    bool Contiene(const QString& foto) const { return FCache.contains(foto); }
    void Inserisci(const QString& foto, TVoceMiniatura voce);
    void Rimuovi(const QString& foto);
    void Svuota();
    qint64 Bytes() const { return FCache.totalCost(); }
    qint64 MaxBytes() const { return FCache.maxCost(); }
    int Conta() const { return int(FCache.count()); }

private:
    QCache<QString, TVoceMiniatura> FCache;
};
