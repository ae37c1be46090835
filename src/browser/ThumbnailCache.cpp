#include "browser/ThumbnailCache.h"


TStatoFile TStatoFile::Di(const QString& path) {
    // One stat, no open, so a FIFO or a device never blocks here.
    return Da(zsv::imaging::fileStateOf(path));
}

TThumbnailCache::TThumbnailCache(qint64 maxBytes) : FCache(maxBytes) {}

TVoceMiniatura* TThumbnailCache::Trova(const QString& foto) {
    return FCache.object(foto);
}

void TThumbnailCache::Inserisci(const QString& foto, TVoceMiniatura voce) {
    // A failure still costs its key and bookkeeping; never zero, or failures would be unbounded.
    const qint64 costo =
        voce.Immagine.sizeInBytes() + voce.Nitida.sizeInBytes() + foto.size() * 2 + 256;
    FCache.insert(foto, new TVoceMiniatura(std::move(voce)), costo);
}

void TThumbnailCache::Rimuovi(const QString& foto) {
    FCache.remove(foto);
}

void TThumbnailCache::Svuota() {
    FCache.clear();
}
