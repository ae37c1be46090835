#pragma once
// The outcome of a command that the window carries out over time (a reload ends when its page
// is on screen): settled once on the window thread, waited for on the command thread.  The
// window never waits; the command thread waits with a limit.
#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>

class TEsitoComando {
public:
    enum class Stato { InAttesa, Riuscito, Fallito };

    // The first settlement counts; later ones are ignored.  Any thread.
    void Riuscito();
    void Fallito(const QString& errore);

    Stato Corrente() const;
    // Waits at most `limite` for the settlement; InAttesa when it did not come.
    Stato Attendi(std::chrono::milliseconds limite, QString* errore = nullptr);

private:
    void Conclude(Stato stato, const QString& errore);

    mutable std::mutex FMutex;
    std::condition_variable FCambio;
    Stato FStato = Stato::InAttesa;
    QString FErrore;
};
