#pragma once
// SIGTERM and SIGINT.  While the viewer starts (the start-up check, a slow connection attempt,
// the start-up failure box) they end the process at once, with the exit code of a failed
// start-up.  Once the main window is handed over they close it as its close box would (settings
// stored, command thread stopped) and end the event loop.  The signals are blocked in every
// thread from the start of main() and read through a signalfd by a watcher thread of this
// object, so that they never interrupt the database engine's own threads and are heard while the
// main thread is blocked.
//
// Closing always ends: a signal ends the process at the latest kLimite after it arrived, also
// when the main thread is too busy to close the window (nothing is half written then: the
// databases roll back what was not committed); a second signal ends it at once.  Once the event
// loop has ended, what is left (freeing the window and its connections) gets kLimiteFine before
// the process ends with the window's exit code.
#include <QPointer>

#include <chrono>
#include <optional>

#include <mutex>
#include <thread>

class QWidget;

class TerminationSignals {
public:
    // Blocks the signals for the calling thread and every thread it starts afterwards: call it
    // first thing in main().
    static void BloccaSegnali();

    // Starts watching at once (after BloccaSegnali).
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // From now on a signal closes this window (main thread) and ends the event loop.  The
    // window must outlive the hand-over: Chiudi ends it before the window goes.
    void AffidaFinestra(QWidget* window);
    // The event loop has ended (main thread): from now on a signal ends the process at once,
    // and so does the time limit of the rest of the close.
    void Chiudi();

    static constexpr std::chrono::milliseconds kLimite{2800};
    static constexpr std::chrono::milliseconds kLimiteFine{1500};

private:
    enum class Fase { Avvio, Finestra, Chiusura, Fine };
    using Orologio = std::chrono::steady_clock;
    void Attendi();
    void Segnale();
    void Scadenza(Orologio::time_point t, int codice);
    [[noreturn]] static void Termina(int codice);

    int FFd = -1;
    int FStop = -1;
    int FSveglia = -1; // wakes the watcher when the limit changes
    std::mutex FMutex;
    Fase FFase = Fase::Avvio;
    QWidget* FFinestra = nullptr;
    // When the process ends whatever is still running, and with which code.
    std::optional<Orologio::time_point> FScadenza;
    int FCodice = 0;
    std::thread FThread;
};
