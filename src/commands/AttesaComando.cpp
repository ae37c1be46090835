/*
 * Holds at most one waiting command outcome: Attendi fails and replaces the previous one, Risposta
 * settles it on an answer, and Interrompi fails it.
 */
#include "commands/AttesaComando.h"

std::shared_ptr<TEsitoComando> TAttesaComando::Attendi(quint64 richiesta,
                                                       const QString& descrizione,
                                                       std::shared_ptr<TEsitoComando> esito) {
    if (FEsito)
        FEsito->Fallito(QStringLiteral("Comando sostituito da un altro"));
    FEsito = esito ? std::move(esito) : std::make_shared<TEsitoComando>();
    FRichiesta = richiesta;
    FDescrizione = descrizione;
    return FEsito;
}

std::optional<QString> TAttesaComando::Risposta(quint64 richiesta, const QString& errore) {
    // Answers to requests earlier than the one waited for are ignored; an answer to this request
    // or a later one settles the command.
    if (!FEsito || richiesta < FRichiesta)
        return std::nullopt;
    const std::shared_ptr<TEsitoComando> esito = std::move(FEsito);
    FEsito.reset();
    if (!errore.isEmpty()) {
        esito->Fallito(errore);
        return std::nullopt;
    }
    esito->Riuscito();
    return FDescrizione;
}

void TAttesaComando::Interrompi(const QString& motivo) {
    if (FEsito)
        FEsito->Fallito(motivo);
    FEsito.reset();
}
