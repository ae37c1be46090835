#pragma once
// Makes missing thumbnails and reads existing ones as jobs of a JobRunner, so that the window
// thread only paints.  Owned by the browser.  Which thread runs what:
// - the window thread (the loader's): every public member, the signals, the cache, and each
//   job's result as it comes back through the runner;
// - the runner's pool: the jobs, which touch files and pixels only and hold the queue's shared
//   state, never the loader (AlLavoro, the test seam, is called there too).
//
// Work goes by priority (rows on screen, then the rest of the page, then the next page) and in
// request order within one priority: every job takes the best queued work when it starts.  A new
// generation (every page or filter load) drops the queued work of the old one, and a result of
// an old generation is discarded when it arrives.  A photo is never worked on by two jobs at
// once.  A job makes one pass over the photo's files (thumbnailPass: each file looked at once, a
// thumbnail made from memory and handed over as it was written, never read back); the result is
// the job's outcome and goes into the cache.  Panels drawn at more than one device pixel a pixel
// get, besides the thumbnail, the photo's picture at that scale (the scale the last paint asked
// for), made in the same pass; the thumbnail file stays as designed.  An entry checked in the
// current generation is trusted for a few seconds; after that the next paint asks for a new
// check (a stat, no decode when the files are as they were).  A failure is kept for the whole
// generation and worked on again in full by the next one (a page or filter load, a refresh),
// since the fault may have been the folder, the disk or a permission rather than the files.
//
// Destroying the loader stops it: no new work, the queue emptied, the decodes in progress
// abandoned and the running jobs waited for, at most ChiusuraMs.  Jobs never wait on the window
// thread, so that wait is short; a job held longer (a file server that does not answer) is left
// to end on its own, and its result reaches nobody.
#include "browser/ThumbnailCache.h"
#include "imaging/DecodeBudget.h"
#include "platform/JobRunner.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class TPrioritaMiniatura { Visibile = 0, Pagina = 1, PaginaVicina = 2 };

struct TOpzioniMiniature {
    int Thread = 0;                       // workers; 0: as many as cores
    qint64 CacheBytes = qint64(64) << 20; // about 750 thumbnails of 180 x 120
    int ValiditaMs = 3000;                // how long a check is trusted within a generation
    int ChiusuraMs = 2000;                // how long closing waits for the running jobs
    // Test seam: called on the worker thread when a job starts work beyond the stat of the files
    // (making or decoding a thumbnail), with the photo's path.
    std::function<void(const QString& foto)> AlLavoro;
};

class TThumbnailLoader : public QObject {
    Q_OBJECT
public:
    enum class Stato { InAttesa, Pronta, Fallita };
    struct Vista {
        Stato Esito = Stato::InAttesa;
        QImage Immagine;  // what to draw: the thumbnail, or its sharper picture for the scale
        QSize Dimensione; // the thumbnail's size, which the panel's layout follows
        QString Motivo;   // why there is no picture (Fallita)
    };

    explicit TThumbnailLoader(TOpzioniMiniature opzioni = {}, QObject* parent = nullptr);
    ~TThumbnailLoader() override;

    // A new page or filter: queued work is dropped, and every photo is checked again when asked.
    int NuovaGenerazione();
    int Generazione() const { return FGenerazione; }

    // Asks for the thumbnail of a photo.  Nothing happens when its entry was checked in this
    // generation a moment ago; a request already queued moves up to a higher priority.
    void Richiedi(const QString& foto, TPrioritaMiniatura priorita);

    // For paint at `scala` device pixels a pixel: the cached picture, or the state without one.
    // Never touches the disk; asks for the thumbnail (on-screen priority) when there is none, its
    // check is old, or it was made for another scale (the thumbnail is drawn meanwhile).  The
    // scale becomes the one later requests are made for.
    Vista Miniatura(const QString& foto, double scala = 1.0);
    double Scala() const { return FScala; }

    // Forgets what is known of a photo (its files were changed by this program).
    void Dimentica(const QString& foto);

    // Photos asked for in this generation, and those of them whose check has come back.
    int Richieste() const { return int(FRichieste.size()); }
    int Completate() const { return int(FCompletate.size()); }

    int NumeroThread() const { return FThread; }
    // Test seams, set before the first request: the number of workers, and the call made on a
    // worker when a job starts work beyond the stat of the files.
    void ImpostaThread(int thread);
    void ImpostaOsservatore(std::function<void(const QString& foto)> alLavoro);
    const TThumbnailCache& Cache() const { return FCache; }

    // Stops for good: no new work, queue emptied, decodes in progress abandoned, running jobs
    // waited for (at most ChiusuraMs).  Also run when the loader is destroyed.
    void Chiudi();
    // Whether Chiudi has started (any thread).
    bool Chiusura() const;

signals:
    // The cache entry of a photo is new or changed: its panel wants a repaint.
    void MiniaturaPronta(const QString& foto);
    // The counts of Richieste / Completate changed.
    void Avanzamento(int completate, int richieste);

private:
    struct Lavoro {
        QString Foto;
        TPrioritaMiniatura Priorita;
        quint64 Ordine;
        int Generazione;
        double Scala;
        std::optional<TChiaveMiniatura> ChiaveNota; // the files' state the cache holds
    };
    struct Risultato {
        QString Foto;
        int Generazione = 0;
        bool Invariata = false; // the files are as the known key says; nothing was decoded
        TChiaveMiniatura Chiave;
        QImage Immagine;
        QImage Nitida;
        double Scala = 1.0;
        QString Errore;
    };

    // The queue and what else the jobs look at, shared by the loader and its jobs (defined in
    // the source file); a job holds it, so it lasts as long as the last job.
    struct Condivisa;

    void Accoda(const QString& foto, TPrioritaMiniatura priorita);
    void Avvia(); // one more job, which takes the best queued work when it starts
    // On a worker: the best queued work, done; none when the queue is empty or closed.
    static std::optional<Risultato> Lavora(Condivisa& c);
    static Risultato Esegui(Condivisa& c, const Lavoro& lavoro);
    void Consegna(const Risultato& r); // window thread
    bool Fresca(const TVoceMiniatura& voce) const;
    void SegnaCompletata(const QString& foto);

    TOpzioniMiniature FOpzioni; // but AlLavoro, which the shared state holds
    TThumbnailCache FCache;
    QElapsedTimer FOrologio;
    int FGenerazione = 1;
    double FScala = 1.0;
    quint64 FOrdine = 0; // request order, for the queue
    int FThread = 1;
    // Queued or running, not yet delivered: photo -> generation of its job.
    QHash<QString, int> FPendenti;
    // Running for an old generation and asked for again: queued anew, at this priority, when
    // delivered.
    QHash<QString, TPrioritaMiniatura> FRipeti;
    QSet<QString> FRichieste;
    QSet<QString> FCompletate;

    std::shared_ptr<Condivisa> FCondivisa;
    // Runners replaced by ImpostaThread while their jobs were still queued or running: kept, so
    // that those results still come back.
    std::vector<std::unique_ptr<zsv::JobRunner>> FPrecedenti;
    // Last member: goes first, and with it every result not delivered yet.
    std::unique_ptr<zsv::JobRunner> FRunner;
};
