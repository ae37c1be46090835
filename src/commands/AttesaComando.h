#pragma once
// A phone command that waits for its page: the outcome the command thread waits on, settled by
// the browser's answer to the request the command made.  A later request (the user's own)
// answered first carries the command out as well when its page came: the user's choice stands,
// and the command is not tried again over it.  When that later request fails, the command fails
// with it: neither page is on screen.  Window thread only.
#include "commands/EsitoComando.h"

#include <QString>

#include <memory>
#include <optional>

class TAttesaComando {
public:
    // The command described so waits for request `richiesta`, settling `esito` (a new one when
    // none is given); one still waiting is given up.
    std::shared_ptr<TEsitoComando> Attendi(quint64 richiesta, const QString& descrizione,
                                           std::shared_ptr<TEsitoComando> esito = {});
    // The browser answered request `richiesta` (no error: its page is on screen).  The
    // description of the waiting command it carries out, if any.
    std::optional<QString> Risposta(quint64 richiesta, const QString& errore);
    // Whether the failure of request `richiesta` is a waiting command's own: the command then
    // reports it to the channel, and the window shows no box of its own.
    bool Propria(quint64 richiesta) const { return FEsito && richiesta == FRichiesta; }
    // Closing: a waiting command is not carried out.
    void Interrompi(const QString& motivo);

private:
    std::shared_ptr<TEsitoComando> FEsito;
    quint64 FRichiesta = 0;
    QString FDescrizione;
};
