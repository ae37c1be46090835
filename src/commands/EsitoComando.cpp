/*
 * A one-shot outcome guarded by a mutex: the first call to Riuscito or Fallito settles it and
 * wakes the waiters, later calls are ignored, and Attendi waits up to a limit.
 */
#include "commands/EsitoComando.h"

void TEsitoComando::Riuscito() {
    Conclude(Stato::Riuscito, QString());
}

void TEsitoComando::Fallito(const QString& errore) {
    Conclude(Stato::Fallito, errore);
}

void TEsitoComando::Conclude(Stato stato, const QString& errore) {
    {
        const std::lock_guard<std::mutex> lock(FMutex);
        if (FStato != Stato::InAttesa)
            return;
        FStato = stato;
        FErrore = errore;
    }
    FCambio.notify_all();
}

TEsitoComando::Stato TEsitoComando::Attendi(std::chrono::milliseconds limite, QString* errore) {
    std::unique_lock<std::mutex> lock(FMutex);
    // On timeout the state is still InAttesa and is returned as it is.
    FCambio.wait_for(lock, limite, [this] { return FStato != Stato::InAttesa; });
    if (errore)
        *errore = FErrore;
    return FStato;
}

TEsitoComando::Stato TEsitoComando::Corrente() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FStato;
}
