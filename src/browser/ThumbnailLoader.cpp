#include "browser/ThumbnailLoader.h"

#include "imaging/Thumbnail.h"
#include "platform/Error.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <mutex>

// Shared by the loader (window thread) and its jobs (the pool), under Mutex.
struct TThumbnailLoader::Condivisa {
    std::mutex Mutex;
    std::vector<Lavoro> Coda;
    // Jobs started and not yet at the queue: never fewer than the queued work, so that every
    // piece of it is taken by one.
    std::size_t InArrivo = 0;
    bool Chiuso = false;
    std::function<void(const QString& foto)> AlLavoro;
    zsv::imaging::DecodeStop Fermo; // raised by Chiudi; every decode of a job watches it
};

namespace {
int threadDa(int richiesti) {
    return richiesti > 0 ? richiesti : std::max(1, QThread::idealThreadCount());
}
} // namespace

TThumbnailLoader::TThumbnailLoader(TOpzioniMiniature opzioni, QObject* parent)
    : QObject(parent), FOpzioni(std::move(opzioni)), FCache(FOpzioni.CacheBytes),
      FThread(threadDa(FOpzioni.Thread)), FCondivisa(std::make_shared<Condivisa>()),
      FRunner(std::make_unique<zsv::JobRunner>(FThread)) {
    FCondivisa->AlLavoro = std::move(FOpzioni.AlLavoro);
    FOrologio.start();
}

TThumbnailLoader::~TThumbnailLoader() {
    Chiudi();
}

bool TThumbnailLoader::Chiusura() const {
    return FCondivisa->Fermo.requested();
}

void TThumbnailLoader::Chiudi() {
    {
        std::lock_guard lock(FCondivisa->Mutex);
        FCondivisa->Chiuso = true;
        FCondivisa->Coda.clear();
    }
    // A decode in progress gives up within a row of blocks, and jobs never wait on this thread,
    // so this wait is short unless a file server does not answer.  Jobs still queued in the pool
    // are dropped; a job still running at the deadline goes on alone, holding only the shared
    // state, and its result reaches nobody once the loader has gone.
    FCondivisa->Fermo.request();
    const QDeadlineTimer fine(std::max(0, FOpzioni.ChiusuraMs));
    const auto resto = [&] { return std::chrono::milliseconds(fine.remainingTime()); };
    for (const auto& r : FPrecedenti)
        r->Close(resto());
    FRunner->Close(resto());
    FPendenti.clear();
    FRipeti.clear();
}

void TThumbnailLoader::ImpostaThread(int thread) {
    thread = std::max(1, thread);
    if (thread == FThread)
        return;
    FThread = thread;
    // The pool's size is fixed: a new runner, the old one kept while its jobs have not ended.
    if (FRunner->Pending() > 0)
        FPrecedenti.push_back(std::move(FRunner));
    FRunner = std::make_unique<zsv::JobRunner>(FThread);
}

void TThumbnailLoader::ImpostaOsservatore(std::function<void(const QString&)> alLavoro) {
    std::lock_guard lock(FCondivisa->Mutex);
    FCondivisa->AlLavoro = std::move(alLavoro);
}

int TThumbnailLoader::NuovaGenerazione() {
    ++FGenerazione;
    {
        std::lock_guard lock(FCondivisa->Mutex);
        for (const Lavoro& l : FCondivisa->Coda)
            FPendenti.remove(l.Foto);
        FCondivisa->Coda.clear();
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
    Condivisa& c = *FCondivisa;
    std::unique_lock lock(c.Mutex);
    if (c.Chiuso)
        return;
    if (auto p = FPendenti.find(foto); p != FPendenti.end()) {
        // Queued: it may move up.  Running for this generation: its result will do.  Running
        // for an old one: checked again once it is back, never two jobs on one photo at once.
        auto queued = std::find_if(c.Coda.begin(), c.Coda.end(),
                                   [&](const Lavoro& l) { return l.Foto == foto; });
        if (queued != c.Coda.end()) {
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
    c.Coda.push_back({foto, priorita, FOrdine++, FGenerazione, FScala, nota});
    FPendenti.insert(foto, FGenerazione);
    if (c.InArrivo < c.Coda.size()) {
        ++c.InArrivo;
        lock.unlock();
        Avvia();
    }
}

void TThumbnailLoader::Avvia() {
    // The job holds the shared state, never the loader.  Its result comes back through the
    // runner, which is the loader's and goes with it, so that `this` is alive when it arrives.
    FRunner->Run([c = FCondivisa] { return Lavora(*c); },
                 [this](zsv::JobOutcome<std::optional<Risultato>> fine) {
                     if (fine.finished() && fine.value)
                         Consegna(*fine.value);
                 },
                 {zsv::JobRunner::AtClose::Drop, 0}); // a cache can be made again
}

std::optional<TThumbnailLoader::Risultato> TThumbnailLoader::Lavora(Condivisa& c) {
    Lavoro lavoro;
    {
        std::lock_guard lock(c.Mutex);
        --c.InArrivo;
        if (c.Chiuso || c.Coda.empty())
            return std::nullopt;
        const auto best =
            std::min_element(c.Coda.begin(), c.Coda.end(), [](const Lavoro& a, const Lavoro& b) {
                return std::pair(a.Priorita, a.Ordine) < std::pair(b.Priorita, b.Ordine);
            });
        lavoro = std::move(*best);
        c.Coda.erase(best);
    }
    return Esegui(c, lavoro);
}

TThumbnailLoader::Risultato TThumbnailLoader::Esegui(Condivisa& c, const Lavoro& lavoro) {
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
            std::lock_guard lock(c.Mutex);
            alLavoro = c.AlLavoro;
        }
        if (alLavoro)
            alLavoro(lavoro.Foto);
        zsv::imaging::ThumbnailPass pass =
            zsv::imaging::thumbnailPass(lavoro.Foto, lavoro.Scala, &c.Fermo);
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
    } catch (...) {
        // Whatever it was, the photo's result still comes back, so that it is asked for again.
        r.Immagine = QImage();
        r.Nitida = QImage();
        r.Errore = QStringLiteral("Errore sconosciuto");
    }
    return r;
}

void TThumbnailLoader::Consegna(const Risultato& r) {
    FPendenti.remove(r.Foto);
    {
        std::lock_guard lock(FCondivisa->Mutex);
        if (FCondivisa->Chiuso)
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
