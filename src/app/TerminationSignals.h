#pragma once
// SIGTERM and SIGINT.  While the viewer starts (the start-up check, a slow connection attempt,
// the start-up failure box) they end the process at once, with the exit code of a failed
// start-up.  Once the main window is handed over they close it as its close box would (settings
// stored, command thread stopped) and end the event loop.  The signals are blocked in every
// thread from the start of main() and read through a signalfd by a watcher thread of this
// object, so that they never interrupt the database engine's own threads and are heard while the
// main thread is blocked.
#include <QPointer>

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
    // The program is ending: signals are no longer acted on.
    void Chiudi();

private:
    enum class Fase { Avvio, Finestra, Fine };
    void Attendi();
    void Segnale();

    int FFd = -1;
    int FStop = -1;
    std::mutex FMutex;
    Fase FFase = Fase::Avvio;
    QWidget* FFinestra = nullptr;
    std::thread FThread;
};
