/*
 * Hands the command thread one outcome at a time, held only weakly so that an abandoned outcome is
 * not kept alive; after Chiudi the first reason sticks and every later outcome starts out failed
 * with it.
 */
#include "commands/PassaggioComando.h"

std::shared_ptr<TEsitoComando> TPassaggioComando::Apri() {
    auto esito = std::make_shared<TEsitoComando>();
    const std::lock_guard lock(FMutex);
    if (FChiuso)
        esito->Fallito(*FChiuso);
    else
        FAperto = esito;
    return esito;
}

void TPassaggioComando::Chiudi(const QString& motivo) {
    std::shared_ptr<TEsitoComando> aperto;
    {
        const std::lock_guard lock(FMutex);
        if (!FChiuso)
            FChiuso = motivo;
        aperto = FAperto.lock();
        FAperto.reset();
    }
    if (aperto)
        aperto->Fallito(motivo);
}
