#include "external/SceltaFoto.h"

#include "external/ZolViewerCall.h"
#include "platform/ArchiveWorker.h"
#include "platform/Error.h"

#include <QPointer>

namespace {
// The worker's lane of the write-back.
constexpr int kLaneScelta = 9;
} // namespace

TSceltaFoto::TSceltaFoto(zsv::ArchiveWorker& worker, QObject* parent)
    : QObject(parent), FWorker(worker) {
    connect(&FWorker, &zsv::ArchiveWorker::ServerSilentChanged, this, [this](bool silenzio) {
        if (silenzio && FInCorso)
            Silenzio();
    });
}

void TSceltaFoto::Silenzio() {
    // The write is dropped (its statement cancelled, its transaction rolled back): the user
    // hears of it now instead of waiting for a server that may never answer.
    FWorker.Forget(kLaneScelta);
    Fine();
    emit Fallita(zsv::Error::withContext(QStringLiteral("Fallito aggiornamento ZOLVIEWERCALL"),
                                         zsv::ArchiveWorker::TestoSilenzio())
                     .message());
}

TSceltaFoto::~TSceltaFoto() = default;

void TSceltaFoto::Scrivi(int idChiamata, int idFoto) {
    if (FInCorso)
        return;
    FInCorso = true;
    QPointer<TSceltaFoto> self(this);
    FWorker.Submit(
        kLaneScelta, zsv::ArchiveWorker::Kind::Replace,
        [self, idChiamata, idFoto](fb::Database& db) -> zsv::ArchiveWorker::Answer {
            TZolViewerCall::ScriviScelta(db, idChiamata, idFoto);
            return [self] {
                if (!self)
                    return;
                self->Fine();
                emit self->Scritta();
            };
        },
        [self](const QString& messaggio) {
            if (!self)
                return;
            self->Fine();
            emit self->Fallita(messaggio);
        });
    // Silent already: the write would only wait behind the request the server holds.
    if (FWorker.ServerSilent())
        Silenzio();
}

void TSceltaFoto::Fine() {
    FInCorso = false;
}
