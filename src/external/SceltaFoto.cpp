#include "external/SceltaFoto.h"

#include "external/ZolViewerCall.h"
#include "platform/ArchiveWorker.h"
#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {
// The worker's lane of the write-back.
const QString kContesto = QStringLiteral("Fallito aggiornamento ZOLVIEWERCALL");
} // namespace

TSceltaFoto::TSceltaFoto(zsv::ArchiveWorker& worker, QObject* parent)
    : QObject(parent), FWorker(worker) {
    connect(&FWorker, &zsv::ArchiveWorker::ServerSilentChanged, this, [this](bool silenzio) {
        if (silenzio && FInCorso)
            Silenzio();
    });
}

TSceltaFoto::~TSceltaFoto() = default;

void TSceltaFoto::Silenzio() {
    // The user hears of it once the write has really ended: a box that says "failed" while the
    // write still waits in the network would be a lie the moment the link comes back.
    if (FAnnullata || !FGenerazione)
        return;
    FAnnullata = true;
    FWorker.Cancel(FGenerazione);
}

void TSceltaFoto::Scrivi(int idChiamata, int idFoto) {
    if (FInCorso)
        return;
    FInCorso = true;
    FAnnullata = false;
    QPointer<TSceltaFoto> self(this);
    auto commitInviato = std::make_shared<std::atomic<bool>>(false);
    // Kept: it always answers, also when cancelled, with what really came of it.
    FGenerazione = FWorker.Submit(
        zsv::ArchiveLane::Choice, zsv::ArchiveWorker::Kind::Keep,
        [self, idChiamata, idFoto, commitInviato](fb::Database& db) -> zsv::ArchiveWorker::Answer {
            TZolViewerCall::ScriviScelta(db, idChiamata, idFoto, commitInviato.get());
            return [self] {
                if (!self)
                    return;
                self->FInCorso = false;
                emit self->Scritta();
            };
        },
        [self, idChiamata, idFoto, commitInviato](const QString& messaggio) {
            if (!self)
                return;
            if (commitInviato->load())
                self->Verifica(idChiamata, idFoto, messaggio);
            else
                self->Fallisci(messaggio);
        });
    // Silent already: the write would only wait behind the request the server holds.
    if (FWorker.ServerSilent())
        Silenzio();
}

void TSceltaFoto::Fallisci(const QString& messaggio) {
    FInCorso = false;
    emit Fallita(FAnnullata ? zsv::Error::withContext(kContesto, zsv::ArchiveWorker::TestoSilenzio())
                                  .message()
                            : messaggio);
}

void TSceltaFoto::Verifica(int idChiamata, int idFoto, const QString& messaggio) {
    // The commit went out and its answer did not come: the row says whether it was taken.
    QPointer<TSceltaFoto> self(this);
    FGenerazione = FWorker.Submit(
        zsv::ArchiveLane::Choice, zsv::ArchiveWorker::Kind::Keep,
        [self, idChiamata, idFoto, messaggio](fb::Database& db) -> zsv::ArchiveWorker::Answer {
            fb::Transaction tr(db, fb::TransactionKind::ReadCommittedReadOnly);
            tr.start();
            fb::Statement st(db, tr);
            st.prepare(QStringLiteral("SELECT IDFOTOSCELTA FROM ZOLVIEWERCALL WHERE ID=") +
                       QString::number(idChiamata));
            st.execute();
            const bool scritta = !st.eof() && !st.isNull(0) && st.asInteger(0) == idFoto;
            tr.commit();
            return [self, scritta, messaggio] {
                if (!self)
                    return;
                if (scritta) {
                    self->FInCorso = false;
                    emit self->Scritta();
                } else {
                    self->Fallisci(messaggio);
                }
            };
        },
        [self, idChiamata, idFoto, messaggio](const QString&) {
            // The reading did not come back either: nothing can be said yet, either way.  The
            // write stays out ("Annulla" waits) and the row is read again a moment later.
            if (!self)
                return;
            QTimer::singleShot(zsv::ArchiveWorker::kSilenzioMs, self, [self, idChiamata, idFoto,
                                                                       messaggio] {
                if (self)
                    self->Verifica(idChiamata, idFoto, messaggio);
            });
        });
}
