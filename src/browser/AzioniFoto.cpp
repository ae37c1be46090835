#include "browser/AzioniFoto.h"

#include "browser/BrowserFoto.h"
#include "browser/EliminazioneFoto.h"
#include "imaging/Thumbnail.h"
#include "platform/ArchiveWorker.h"
#include "platform/Error.h"
#include "platform/JobRunner.h"
#include "ui/Dialogs.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>

#include <condition_variable>
#include <mutex>

using zsv::BoxKind;
using zsv::Dialogs;

namespace {
const QString kNonRilevata = QStringLiteral("Immagine non rilevata nel record selezionato");
const QString kCorrenteCambiata = QStringLiteral(
    "La foto corrente è cambiata durante la richiesta della password: nessuna foto eliminata");
const QString kNonPiuPresente =
    QStringLiteral("La foto scelta non è più presente nell'archivio: nessuna foto eliminata");

bool esiste(const QString& file) {
    return !file.isEmpty() && QFileInfo(file).isFile();
}

} // namespace

// The deletes out on the archive's thread: one count from the submit to the end of the job (also
// a job dropped without running), which the close waits for without an event loop.
struct TAzioniFoto::Confermate {
    std::mutex Mutex;
    std::condition_variable Finita;
    int Aperte = 0;

    // Held by the job; the count goes down when the job lets go of it.
    struct Presa {
        std::shared_ptr<Confermate> Di;
        ~Presa() {
            const std::lock_guard lock(Di->Mutex);
            --Di->Aperte;
            Di->Finita.notify_all();
        }
    };
    static std::shared_ptr<Presa> Prendi(const std::shared_ptr<Confermate>& c) {
        const std::lock_guard lock(c->Mutex);
        ++c->Aperte;
        return std::shared_ptr<Presa>(new Presa{c});
    }
    bool Attendi(const QDeadlineTimer& fine) {
        std::unique_lock lock(Mutex);
        return Finita.wait_for(lock, std::chrono::milliseconds(fine.remainingTime()),
                               [this] { return Aperte == 0; });
    }
};

TAzioniFoto::TAzioniFoto(TBrowserFoto& browser, QWidget* finestra, QObject* parent)
    : QObject(parent), FBrowser(browser), FFinestra(finestra),
      FConfermate(std::make_shared<Confermate>()),
      // One file action at a time, in the order asked.
      FFile(std::make_unique<zsv::JobRunner>(1)) {}

TAzioniFoto::~TAzioniFoto() = default;

bool TAzioniFoto::Disponibile() const {
    if (FChiusa || !FBrowser.RigaVisibile())
        return false;
    const qint64 id = FBrowser.IdCorrente().toLongLong();
    return !FInCorso.contains(id) && FInRichiesta != id;
}

void TAzioniFoto::Inizia(qint64 id) {
    FInCorso.insert(id);
    emit StatoCambiato();
}

void TAzioniFoto::Finisci(qint64 id) {
    FInCorso.remove(id);
    emit StatoCambiato();
}

void TAzioniFoto::Ruota() {
    if (!Disponibile())
        return;
    const QString foto = FBrowser.FotoCorrente();
    if (!esiste(foto)) {
        Dialogs::Instance().Message(FFinestra, BoxKind::Warning, kNonRilevata);
        return;
    }
    // Taken before the work, which is the only moment the row is known to be the chosen one.
    const qint64 id = FBrowser.IdCorrente().toLongLong();
    const quint64 richiesta = FBrowser.UltimaRichiesta();
    Inizia(id);
    FFile->Run([foto] { zsv::imaging::RuotaFoto(foto); },
               [this, id, foto, richiesta](const zsv::JobOutcome<zsv::NoValue>& esito) {
                   if (esito.end == zsv::JobEnd::Cancelled)
                       Finisci(id);
                   else
                       Ruotata(id, foto, esito.error, richiesta);
               });
}

void TAzioniFoto::Ruotata(qint64 id, const QString& foto, const QString& errore,
                          quint64 richiesta) {
    Finisci(id);
    // After the close nothing is shown: the window is going.
    if (FChiusa)
        return;
    if (!errore.isEmpty()) {
        Dialogs::Instance().Message(FFinestra, BoxKind::Warning,
                                    QStringLiteral("Operazione fallita\r\n") + errore);
        return;
    }
    FBrowser.DimenticaMiniatura(foto);
    // A page or filter asked for meanwhile has the view: nothing of the old one is read again.
    if (FBrowser.UltimaRichiesta() != richiesta)
        return;
    // The turn changed no row: only the page on screen is read again, its row kept current.
    FBrowser.RileggiPagina({zsv::PageCursor::Mode::Id, id});
}

void TAzioniFoto::Elimina() {
    if (!Disponibile())
        return;
    if (FBrowser.Righe().Value(QStringLiteral("NOMEFILE")).toString().isEmpty()) {
        Dialogs::Instance().Message(FFinestra, BoxKind::Warning, kNonRilevata);
        return;
    }
    // The row chosen when Delete was pressed: a phone command served while the password box is
    // open may reload the page and make another row current.
    const QVariant id = FBrowser.IdCorrente();
    const qint64 chiave = id.toLongLong();
    const QString foto = FBrowser.FotoCorrente();
    // Off from the prompt on: no second delete or turn of this photo meanwhile.
    FInRichiesta = chiave;
    emit StatoCambiato();
    const bool confermata = ChiediPassword();
    FInRichiesta.reset();
    emit StatoCambiato();
    if (!confermata || FChiusa)
        return;
    // The prompt spoke of the current photo: when that is another one now (or is being
    // replaced), the password was given for a photo no longer on screen.
    if (!FBrowser.RigaVisibile() || FBrowser.IdCorrente() != id) {
        emit Avviso(kCorrenteCambiata);
        return;
    }
    Inizia(chiave);
    const quint64 richiesta = FBrowser.UltimaRichiesta();
    QPointer<TAzioniFoto> self(this);
    TOpzioniEliminazione opzioni;
    opzioni.DopoRiga = FDopoRiga;
    // The whole delete is this one job, files included: once confirmed it needs nothing more of
    // the window, which may close meanwhile.
    FBrowser.Worker()->Submit(
        zsv::ArchiveLane::Deletes, zsv::ArchiveWorker::Kind::Keep,
        [self, foto, chiave, richiesta, opzioni, presa = Confermate::Prendi(FConfermate)](
            fb::Database& db) mutable -> zsv::ArchiveWorker::Answer {
            const TEsitoEliminazione esito = EliminaFoto(db, chiave, foto, opzioni);
            presa.reset();
            return [self, chiave, foto, esito, richiesta] {
                if (self)
                    self->Eliminata(chiave, foto, esito, richiesta);
            };
        },
        [self, chiave](const QString& messaggio) {
            if (!self)
                return;
            self->Finisci(chiave);
            if (self->FChiusa)
                return;
            Dialogs::Instance().Message(self->FFinestra, BoxKind::Error,
                                        QStringLiteral("Fallita eliminazione record\r\n") +
                                            messaggio);
        });
}

void TAzioniFoto::Eliminata(qint64 id, const QString& foto, const TEsitoEliminazione& esito,
                            quint64 richiesta) {
    using Stato = TEsitoEliminazione::TStato;
    if (FChiusa) {
        Finisci(id);
        return;
    }
    if (esito.Stato != Stato::Eliminata) {
        Finisci(id);
        Dialogs::Instance().Message(FFinestra, BoxKind::Warning,
                                    esito.Stato == Stato::NonPresente
                                        ? kNonPiuPresente
                                        : QStringLiteral("Foto non eliminata\r\n") + esito.Motivo);
        return;
    }
    if (!esito.ErroreFile.isEmpty())
        Dialogs::Instance().Message(FFinestra, BoxKind::Warning,
                                    QStringLiteral("Fallita eliminazione immagine su disco\r\n") +
                                        esito.ErroreFile);
    FBrowser.DimenticaMiniatura(foto);
    // A page or filter asked for meanwhile has the view: it reads the archive as it is now.
    if (FBrowser.UltimaRichiesta() != richiesta) {
        Finisci(id);
        return;
    }
    // The row after the deleted one (the one before, for the last) becomes current once the
    // page is read again; when the row has left the page meanwhile, the current one stays.
    const zsv::PageBuffer& righe = FBrowser.Righe();
    QVariant prossimo = FBrowser.IdCorrente();
    for (int r = 0; r < righe.RecordCount(); ++r) {
        if (righe.Value(r, QStringLiteral("ID")).toLongLong() != id)
            continue;
        const int vicina = r + 1 < righe.RecordCount() ? r + 1 : r - 1;
        prossimo = vicina >= 0 ? righe.Value(vicina, QStringLiteral("ID")) : QVariant();
        break;
    }
    Finisci(id);
    FBrowser.TogliRiga(id, {zsv::PageCursor::Mode::Id, prossimo});
}

bool TAzioniFoto::ChiediPassword() {
    for (;;) {
        const auto password = Dialogs::Instance().Password(
            FFinestra, QStringLiteral("Eliminazione"),
            QStringLiteral("Eliminare la foto corrente?\r\n\r\nInserire password:"));
        if (!password)
            return false;
        if (password->isEmpty()) {
            Dialogs::Instance().Message(FFinestra, BoxKind::Warning,
                                        QStringLiteral("Password obbligatoria"));
            continue;
        }
        if (*password != FPassword) {
            Dialogs::Instance().Message(FFinestra, BoxKind::Warning,
                                        QStringLiteral("Password errata"));
            continue;
        }
        return true;
    }
}

TFotoDaMostrare TAzioniFoto::Descrivi(const QString& foto) const {
    const zsv::PageBuffer& righe = FBrowser.Righe();
    TFotoDaMostrare d;
    d.Foto = foto;
    d.Posizione = righe.CurrentRow() + 1;
    d.Totale = righe.RecordCount();
    for (const int riga : {righe.CurrentRow() - 1, righe.CurrentRow() + 1}) {
        if (righe.CurrentRow() < 0 || riga < 0 || riga >= righe.RecordCount())
            continue;
        if (const QString vicina = FBrowser.FotoDellaRiga(riga); esiste(vicina))
            d.Vicine.append(vicina);
    }
    return d;
}

std::optional<TFotoDaMostrare> TAzioniFoto::FotoCorrente() const {
    if (!FBrowser.RigaVisibile())
        return std::nullopt;
    const QString foto = FBrowser.FotoCorrente();
    if (!esiste(foto))
        return std::nullopt;
    return Descrivi(foto);
}

QStringList TAzioniFoto::FotoDellaPagina() const {
    QStringList files;
    if (!FBrowser.HaRiga())
        return files;
    for (int r = 0; r < FBrowser.Righe().RecordCount(); ++r)
        if (const QString foto = FBrowser.FotoDellaRiga(r); esiste(foto))
            files.append(foto);
    return files;
}

TAzioniFoto::Vista::Vista(TAzioniFoto& azioni) : FAzioni(azioni) {
    FAzioni.FRigaVista = FAzioni.FBrowser.IdCorrente();
}

TAzioniFoto::Vista::~Vista() {
    FAzioni.FRigaVista = QVariant();
}

std::optional<TFotoDaMostrare> TAzioniFoto::Sposta(int verso) {
    zsv::PageBuffer& righe = FBrowser.Righe();
    QVariant& daRiga = FRigaVista;
    // A phone command may have reloaded the page while the viewer was open: move from the row
    // the viewer came from, not from whatever row the reload made current.  When that row has
    // left the page there is nothing to move from.
    if (!daRiga.isNull() && FBrowser.HaRiga() && FBrowser.IdCorrente() != daRiga &&
        !righe.Locate(QStringLiteral("ID"), daRiga))
        return std::nullopt;
    if (verso < 0 && righe.CurrentRow() > 0)
        righe.Prior();
    else if (verso > 0 && righe.CurrentRow() < righe.RecordCount() - 1)
        righe.Next();
    if (!FBrowser.HaRiga())
        return std::nullopt;
    if (!daRiga.isNull())
        daRiga = FBrowser.IdCorrente();
    // A photo whose file is missing is handed over all the same: the photo window says so
    // instead of going on showing the photo before it.
    return Descrivi(FBrowser.FotoCorrente());
}

void TAzioniFoto::Chiudi(std::chrono::milliseconds limite) {
    if (FChiusa)
        return;
    FChiusa = true;
    emit StatoCambiato();
    // Both kinds of work end on threads of their own: nothing here needs the event loop.
    const QDeadlineTimer fine(limite);
    FFile->Close(std::chrono::milliseconds(fine.remainingTime()));
    FConfermate->Attendi(fine);
}
