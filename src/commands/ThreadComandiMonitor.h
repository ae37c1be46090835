#pragma once
// The command thread: it learns of the phone's commands for its session, on its own connection,
// and hands each to the main window through the bus (CommandDispatch), oldest first, every
// pending row of the session in one cycle.  A cycle starts as soon as the trigger's event says
// that a command has arrived (zsv::EventWakeup) and, in any case, 250 ms after the previous one:
// the poll alone serves a server whose events cannot be had.  The owner sets DatabaseName and
// IdSessioneViewer before start().
//
// The channel outlives the faults of an installation that runs for years: a row that cannot be
// marked (held by another writer) is kept and marked at a later cycle; a row that cannot be read
// or gives no command is set aside; a lost connection is reported once (CanaleNonDisponibile),
// attached again with a growing pause (1 s to 30 s) and reported back (CanaleRipristinato).  Only
// a user database that cannot be opened at all at the first poll (not a network fault) ends the
// polling.  The signals are emitted from this thread.
//
// Stopping: Ferma() asks the thread to end and wakes it at once.  A thread stuck in the network
// does not see it: the owner may then leave it (it must not destroy a running QThread); once it
// gets out it lets its connection go and ends without handing anything over.
#include "platform/TextCodec.h"

#include <QThread>

#include <memory>

class TComandiViewer;

class TThreadComandiMonitor : public QThread {
    Q_OBJECT
public:
    explicit TThreadComandiMonitor(QObject* parent = nullptr);
    // Waits for the thread to end: stop it first (or leave it, see above).
    ~TThreadComandiMonitor() override;

    QString DatabaseName;
    int IdSessioneViewer = 0;
    zsv::Charset Charset = zsv::Charset::Win1252;
    // Seconds an attach of this thread may take to reach the server.
    int ConnectTimeout = 2;
    // The fallback poll's interval (ms); the designed 250.
    int IntervalloPoll = 250;
    // Whether the thread waits for the trigger's event as well as polling.
    bool Eventi = true;

    // Asks the thread to end and wakes it.  Any thread.
    void Ferma();

    // One cycle (on the calling thread, which must be this thread once it runs): every pending
    // row of the session handed over in order; stops at a command whose action failed (it comes
    // again at the next cycle) or that nobody took.  Returns the rows handed over and carried
    // out.  Throws when the connection is lost.
    int Ciclo();

    // The pause before the next attempt to attach, after `tentativi` failed ones (1 s doubling
    // to 30 s).
    static int AttesaRiconnessione(int tentativi);

    // A row of the channel that no statement may take: its item code holds a NUL.
    static bool RigaNonUtilizzabile(const TComandiViewer& riga);

    // The designed poll, line by line: the oldest pending command of a session.  The queue's
    // statement reads the same rows in the same order (TestoCoda).
    static const QStringList& TestoPoll();
    // Every pending command of a session, oldest first: their IDs.
    static const QStringList& TestoCoda();

signals:
    void CanaleNonDisponibile();
    void CanaleRipristinato();
    // A command given up after its tries: one line for the status bar.
    void ComandoAccantonato(const QString& riga);
    // The action of command `id` failed (try `tentativo` of CommandDispatch::kTries).
    void TentativoFallito(int id, int tentativo);
    // The trigger's event is (true) or is no longer (false) waited for on the server.
    void EventiAttivi(bool attivi);
    // A cycle begins because the event fired (true) or the poll's time came (false).
    void Risveglio(bool daEvento);

protected:
    void run() override;

private:
    bool Attendi(int ms);
    void Collega();
    void Scollega() noexcept;
    bool Marca(int id);

    struct Connessione;
    std::unique_ptr<Connessione> d;
    struct Sveglia;
    std::shared_ptr<Sveglia> FSveglia;
};
