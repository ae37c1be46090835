#include "browser/ThumbnailLoader.h"

#include "imaging/Thumbnail.h"
#include "platform/Error.h"

#include <QThread>

#include <algorithm>

TThumbnailLoader::TThumbnailLoader(TOpzioniMiniature opzioni, QObject* parent)
    : QObject(parent), FOpzioni(std::move(opzioni)), FCache(FOpzioni.CacheBytes) {
    FOrologio.start();
    FPool.setMaxThreadCount(FOpzioni.Thread > 0 ? FOpzioni.Thread
                                                : std::max(1, QThread::idealThreadCount()));
    // Idle workers go quickly; a page's work comes in one burst.
    FPool.setExpiryTimeout(2000);
}

TThumbnailLoader::~TThumbnailLoader() {
    Chiudi();
}

void TThumbnailLoader::Chiudi() {
    {
        std::lock_guard lock(FMutex);
        FChiuso = true;
        FCoda.clear();
    }
    // A decode in progress gives up within a row of blocks, and jobs never wait on this thread,
    // so this wait is short.
    FFermo.request();
    FPool.waitForDone();
    FPendenti.clear();
    FRipeti.clear();
}

void TThumbnailLoader::ImpostaThread(int thread) {
    FPool.setMaxThreadCount(std::max(1, thread));
}

void TThumbnailLoader::ImpostaOsservatore(std::function<void(const QString&)> alLavoro) {
    std::lock_guard lock(FMutex);
    FOpzioni.AlLavoro = std::move(alLavoro);
}

int TThumbnailLoader::NuovaGenerazione() {
    ++FGenerazione;
    {
        std::lock_guard lock(FMutex);
        for (const Lavoro& l : FCoda)
            FPendenti.remove(l.Foto);
        FCoda.clear();
    }
    // What still runs belongs to the old generation: it is discarded when it arrives.
    FRipeti.clear();
    FRichieste.clear();
    FCompletate.clear();
    emit Avanzamento(0, 0);
    return FGenerazione;
}

bool TThumbnailLoader::Fresca(const TVoceMiniatura& voce) const {
    if (voce.Generazione != FGenerazione)
        return false;
    // A failure is tried again at the next page or filter load, never at every paint.
    if (voce.Fallita())
        return true;
    // One made for another scale is worked on again for this one.
    return voce.Scala == FScala && FOrologio.elapsed() - voce.VerificataMs < FOpzioni.ValiditaMs;
}

void TThumbnailLoader::Richiedi(const QString& foto, TPrioritaMiniatura priorita) {
    if (foto.isEmpty())
        return;
    // The next page's thumbnails are a head start, not part of this page's count.
    const bool conta = priorita != TPrioritaMiniatura::PaginaVicina;
    const bool nuova = conta && !FRichieste.contains(foto);
    if (conta)
        FRichieste.insert(foto);
    if (const TVoceMiniatura* voce = FCache.Trova(foto); voce && Fresca(*voce)) {
        SegnaCompletata(foto);
        return;
    }
    if (nuova)
        emit Avanzamento(Completate(), Richieste());
    Accoda(foto, priorita);
}

void TThumbnailLoader::Accoda(const QString& foto, TPrioritaMiniatura priorita) {
    std::lock_guard lock(FMutex);
    if (FChiuso)
        return;
    if (auto p = FPendenti.find(foto); p != FPendenti.end()) {
        // Queued: it may move up.  Running for this generation: its result will do.  Running
        // for an old one: checked again once it is back, never two jobs on one photo at once.
        auto queued = std::find_if(FCoda.begin(), FCoda.end(),
                                   [&](const Lavoro& l) { return l.Foto == foto; });
        if (queued != FCoda.end()) {
            queued->Priorita = std::min(queued->Priorita, priorita);
            if (queued->Scala != FScala) {
                queued->Scala = FScala;
                queued->ChiaveNota.reset(); // what the cache holds was made for another scale
            }
        } else if (*p != FGenerazione) {
            const auto r = FRipeti.find(foto);
            if (r == FRipeti.end())
                FRipeti.insert(foto, priorita);
            else
                *r = std::min(*r, priorita);
        }
        return;
    }
    // A failure is worked on again even when its files look as they were: what failed may have
    // been the folder, the disk or a permission, none of which shows in the files' state.
    std::optional<TChiaveMiniatura> nota;
    if (const TVoceMiniatura* voce = FCache.Trova(foto);
        voce && !voce->Fallita() && voce->Scala == FScala)
        nota = voce->Chiave;
    FCoda.push_back({foto, priorita, FOrdine++, FGenerazione, FScala, nota});
    FPendenti.insert(foto, FGenerazione);
    if (FAttivi < FPool.maxThreadCount()) {
        ++FAttivi;
        FPool.start([this] { Lavora(); });
    }
}

void TThumbnailLoader::Lavora() {
    for (;;) {
        Lavoro lavoro;
        {
            std::lock_guard lock(FMutex);
            if (FChiuso || FCoda.empty()) {
                --FAttivi;
                return;
            }
            const auto best =
                std::min_element(FCoda.begin(), FCoda.end(), [](const Lavoro& a, const Lavoro& b) {
                    return std::pair(a.Priorita, a.Ordine) < std::pair(b.Priorita, b.Ordine);
                });
            lavoro = std::move(*best);
            FCoda.erase(best);
        }
        Risultato r = Esegui(lavoro);
        QMetaObject::invokeMethod(
            this, [this, r = std::move(r)] { Consegna(r); }, Qt::QueuedConnection);
    }
}

TThumbnailLoader::Risultato TThumbnailLoader::Esegui(const Lavoro& lavoro) {
    Risultato r;
    r.Foto = lavoro.Foto;
    r.Generazione = lavoro.Generazione;
    r.Scala = lavoro.Scala;
    try {
        if (lavoro.ChiaveNota) {
            // A check of what the cache holds: one stat of each file, nothing read.
            r.Chiave = {TStatoFile::Di(lavoro.Foto),
                        TStatoFile::Di(zsv::imaging::GetFileMiniatura(lavoro.Foto))};
            if (*lavoro.ChiaveNota == r.Chiave) {
                r.Invariata = true;
                return r;
            }
        }
        std::function<void(const QString&)> alLavoro;
        {
            std::lock_guard lock(FMutex);
            alLavoro = FOpzioni.AlLavoro;
        }
        if (alLavoro)
            alLavoro(lavoro.Foto);
        zsv::imaging::ThumbnailPass pass =
            zsv::imaging::thumbnailPass(lavoro.Foto, lavoro.Scala, &FFermo);
        r.Chiave = {TStatoFile::Da(pass.photo), TStatoFile::Da(pass.thumbFile)};
        if (pass.thumbnail.isNull()) {
            // Not written: the photo changed while it was made.  The next load sees to it.
            r.Errore = QStringLiteral("La foto è cambiata mentre se ne faceva la miniatura");
        } else {
            r.Immagine = std::move(pass.thumbnail);
            r.Nitida = std::move(pass.sharp);
        }
    } catch (const std::exception& e) {
        r.Immagine = QImage();
        r.Nitida = QImage();
        r.Errore = zsv::messageOf(e);
    }
    return r;
}

void TThumbnailLoader::Consegna(const Risultato& r) {
    FPendenti.remove(r.Foto);
    {
        std::lock_guard lock(FMutex);
        if (FChiuso)
            return;
    }
    if (r.Generazione != FGenerazione) {
        // Stale.  When this generation asked for the same photo meanwhile, check it again now.
        if (const auto again = FRipeti.find(r.Foto); again != FRipeti.end()) {
            const TPrioritaMiniatura priorita = *again;
            FRipeti.erase(again);
            Accoda(r.Foto, priorita);
        }
        return;
    }
    FRipeti.remove(r.Foto);
    if (r.Invariata) {
        TVoceMiniatura* voce = FCache.Trova(r.Foto);
        if (!voce) {
            // Evicted while the check ran: read it again.
            Accoda(r.Foto, TPrioritaMiniatura::Visibile);
            return;
        }
        voce->Generazione = FGenerazione;
        voce->VerificataMs = FOrologio.elapsed();
        SegnaCompletata(r.Foto);
        return;
    }
    TVoceMiniatura voce;
    voce.Immagine = r.Immagine;
    voce.Nitida = r.Nitida;
    voce.Scala = r.Scala;
    voce.Chiave = r.Chiave;
    voce.Errore = r.Errore;
    voce.Generazione = FGenerazione;
    voce.VerificataMs = FOrologio.elapsed();
    FCache.Inserisci(r.Foto, std::move(voce));
    SegnaCompletata(r.Foto);
    emit MiniaturaPronta(r.Foto);
}

void TThumbnailLoader::SegnaCompletata(const QString& foto) {
    if (!FRichieste.contains(foto) || FCompletate.contains(foto))
        return;
    FCompletate.insert(foto);
    emit Avanzamento(Completate(), Richieste());
}

TThumbnailLoader::Vista TThumbnailLoader::Miniatura(const QString& foto, double scala) {
    if (foto.isEmpty())
        return {Stato::Fallita, {}, {}, {}};
    FScala = scala;
    const TVoceMiniatura* voce = FCache.Trova(foto);
    // A thumbnail made for another scale is drawn until the one for this scale comes.
    if (!voce || !Fresca(*voce))
        Richiedi(foto, TPrioritaMiniatura::Visibile);
    voce = FCache.Trova(foto);
    if (!voce)
        return {Stato::InAttesa, {}, {}, {}};
    if (voce->Fallita())
        return {Stato::Fallita, {}, {}, voce->Errore};
    const bool nitida = !voce->Nitida.isNull() && voce->Nitida.devicePixelRatio() == scala;
    return {Stato::Pronta, nitida ? voce->Nitida : voce->Immagine, voce->Immagine.size(), {}};
}

void TThumbnailLoader::Dimentica(const QString& foto) {
    FCache.Rimuovi(foto);
}
