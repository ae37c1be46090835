#include "browser/AzioniFoto.h"

#include "browser/BrowserFoto.h"
#include "browser/PhotoFiles.h"
#include "imaging/Rotation.h"
#include "imaging/Thumbnail.h"
#include "platform/ArchiveWorker.h"
#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <mutex>

using zsv::BoxKind;
using zsv::Dialogs;

namespace {
const QString kNonRilevata = QStringLiteral("Immagine non rilevata nel record selezionato");
const QString kCorrenteCambiata = QStringLiteral(
    "La foto corrente è cambiata durante la richiesta della password: nessuna foto eliminata");
const QString kNonPiuPresente =
    QStringLiteral("La foto scelta non è più presente nell'archivio: nessuna foto eliminata");
// The worker's lane of deletions: each one runs and answers.
constexpr int kLaneEliminazione = 4;

bool esiste(const QString& file) {
    return !file.isEmpty() && QFileInfo(file).isFile();
}

// The turn of a photo and of its thumbnail (on the file thread).
void ruotaFile(const QString& foto) {
    const QString miniatura = zsv::imaging::GetFileMiniatura(foto);
    // A thumbnail left older than its photo by an interrupted turn is made again first, so
    // that turning it below keeps the pair in line.
    const bool conMiniatura = QFileInfo::exists(miniatura);
    if (conMiniatura)
        zsv::imaging::CreaMiniatura(foto);
    zsv::imaging::RuotaJpeg(foto);
    if (conMiniatura) {
        zsv::imaging::RuotaJpeg(miniatura);
        return;
    }
    try {
        zsv::imaging::CreaMiniatura(foto);
    } catch (...) {
        // Made again at the next paint.
    }
}
} // namespace

// Where the file thread hands its outcomes; cut when the actions go, so that a job that
// outlives them (left at the close) hands nothing to a destroyed object.
struct TAzioniFoto::Ritorno {
    std::mutex Mutex;
    TAzioniFoto* Azioni = nullptr;
};

TAzioniFoto::TAzioniFoto(TBrowserFoto& browser, QWidget* finestra, QObject* parent)
    : QObject(parent), FBrowser(browser), FFinestra(finestra),
      FRitorno(std::make_shared<Ritorno>()), FPool(std::make_unique<QThreadPool>()) {
    FRitorno->Azioni = this;
    // One file action at a time, in the order asked.
    FPool->setMaxThreadCount(1);
}

TAzioniFoto::~TAzioniFoto() {
    {
        const std::lock_guard<std::mutex> lock(FRitorno->Mutex);
        FRitorno->Azioni = nullptr;
    }
    FPool->clear();
    if (FChiusa && FPool->activeThreadCount() > 0) {
        // Closing gave it its time already: it ends with the process.
        (void)FPool.release();
        return;
    }
    FPool->waitForDone();
}

template <typename Lavoro, typename Fine>
void TAzioniFoto::SuDisco(Lavoro lavoro, Fine fine) {
    std::shared_ptr<Ritorno> ritorno = FRitorno;
    FPool->start([ritorno, lavoro, fine] {
        QString errore;
        try {
            lavoro();
        } catch (const std::exception& e) {
            errore = zsv::messageOf(e);
        } catch (...) {
            errore = QStringLiteral("Errore sconosciuto");
        }
        const std::lock_guard<std::mutex> lock(ritorno->Mutex);
        if (TAzioniFoto* azioni = ritorno->Azioni)
            QMetaObject::invokeMethod(
                azioni, [azioni, fine, errore] { fine(*azioni, errore); }, Qt::QueuedConnection);
    });
}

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
    Inizia(id);
    SuDisco([foto] { ruotaFile(foto); },
            [id, foto](TAzioniFoto& a, const QString& errore) { a.Ruotata(id, foto, errore); });
}

void TAzioniFoto::Ruotata(qint64 id, const QString& foto, const QString& errore) {
    Finisci(id);
    if (!errore.isEmpty()) {
        Dialogs::Instance().Message(FFinestra, BoxKind::Warning,
                                    QStringLiteral("Operazione fallita\r\n") + errore);
        return;
    }
    FBrowser.DimenticaMiniatura(foto);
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
    if (!confermata)
        return;
    // The prompt spoke of the current photo: when that is another one now (or is being
    // replaced), the password was given for a photo no longer on screen.
    if (!FBrowser.RigaVisibile() || FBrowser.IdCorrente() != id) {
        emit Avviso(kCorrenteCambiata);
        return;
    }
    Inizia(chiave);
    QPointer<TAzioniFoto> self(this);
    FBrowser.Worker()->Submit(
        kLaneEliminazione, zsv::ArchiveWorker::Kind::Keep,
        [self, foto, chiave, dopoRiga = FDopoRiga](fb::Database& db) -> zsv::ArchiveWorker::Answer {
            // A row held by another program fails at once instead of waiting.
            fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
            tr.start();
            bool presente = false;
            {
                fb::Statement conta(db, tr);
                conta.prepare(QStringLiteral("SELECT COUNT(*) FROM ZOLITEMPHOTO WHERE ID=") +
                              QString::number(chiave));
                conta.execute();
                presente = conta.asInteger(0) > 0;
            }
            if (presente) {
                fb::Statement st(db, tr);
                st.prepare(QStringLiteral("DELETE FROM ZOLITEMPHOTO WHERE ID=") +
                           QString::number(chiave));
                st.execute();
                tr.commit();
                if (dopoRiga)
                    dopoRiga();
            }
            return [self, chiave, foto, presente] {
                if (self)
                    self->RigaEliminata(chiave, foto, presente);
            };
        },
        [self, chiave](const QString& messaggio) {
            if (!self)
                return;
            self->Finisci(chiave);
            Dialogs::Instance().Message(self->FFinestra, BoxKind::Error,
                                        QStringLiteral("Fallita eliminazione record\r\n") + messaggio);
        });
}

void TAzioniFoto::RigaEliminata(qint64 id, const QString& foto, bool presente) {
    if (!presente) {
        Finisci(id);
        Dialogs::Instance().Message(FFinestra, BoxKind::Warning, kNonPiuPresente);
        return;
    }
    SuDisco(
        [foto] {
            QString errore;
            if (esiste(foto)) {
                try {
                    SpostaFotoEliminata(foto);
                } catch (const std::exception& e) {
                    errore = zsv::messageOf(e);
                }
            }
            const QString miniatura = zsv::imaging::GetFileMiniatura(foto);
            if (!foto.isEmpty() && QFileInfo::exists(miniatura))
                QFile::remove(miniatura);
            if (!errore.isEmpty())
                throw zsv::Error(errore);
        },
        [id, foto](TAzioniFoto& a, const QString& errore) { a.FileEliminati(id, foto, errore); });
}

void TAzioniFoto::FileEliminati(qint64 id, const QString& foto, const QString& errore) {
    if (!errore.isEmpty())
        Dialogs::Instance().Message(FFinestra, BoxKind::Warning,
                                    QStringLiteral("Fallita eliminazione immagine su disco\r\n") +
                                        errore);
    FBrowser.DimenticaMiniatura(foto);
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
    FPool->clear();
    emit StatoCambiato();
    const QDeadlineTimer fine(limite);
    while (!FPool->waitForDone(5) && !fine.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
}
