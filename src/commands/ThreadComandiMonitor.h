#pragma once
// The polling thread: every 250 ms it reads the oldest pending command of its session from the
// user database, on its own connection, and publishes it on the bus as a TComandoAppMessage.
// Publishing waits until the main window has carried the command out.  The owner sets
// DatabaseName and IdSessioneViewer before start().
//
// The channel outlives the faults of an installation that runs for years: a row that cannot be
// marked (held by another writer) is skipped and marked at a later poll, so the commands behind
// it keep flowing; a lost connection is reported once (CanaleNonDisponibile), attached again
// with a growing pause (1 s to 30 s) and reported back (CanaleRipristinato).  Only a user
// database that cannot be opened at all at the first poll (not a network fault) ends the
// polling.  The signals are emitted from this thread.
#include "platform/TextCodec.h"

#include <QThread>

#include <memory>
#include <optional>

class TComandoAppObject;
class TComandiViewer;

class TThreadComandiMonitor : public QThread {
    Q_OBJECT
public:
    explicit TThreadComandiMonitor(QObject* parent = nullptr);
    ~TThreadComandiMonitor() override;

    QString DatabaseName;
    int IdSessioneViewer = 0;
    zsv::Charset Charset = zsv::Charset::Win1252;
    // Seconds an attach of this thread may take to reach the server.
    int ConnectTimeout = 2;

    // One poll (on the calling thread, which must be this thread once it runs): the command
    // of the oldest pending row that can be carried out, or none.  Rows that name no known
    // command, hold a value no statement can take, or were carried out but not marked are
    // marked here (or skipped until they can be) so that they hold back nothing.
    std::unique_ptr<TComandoAppObject> LeggiComando();

    // The pause before the next attempt to attach, after `tentativi` failed ones (1 s doubling
    // to 30 s).
    static int AttesaRiconnessione(int tentativi);

    // A row of the channel that no statement may take: its item code holds a NUL.
    static bool RigaNonUtilizzabile(const TComandiViewer& riga);

    // The poll's statement, line by line: the oldest pending command of a session.
    static const QStringList& TestoPoll();

signals:
    void CanaleNonDisponibile();
    void CanaleRipristinato();

protected:
    void run() override;

private:
    bool Attendi(int ms);
    void Collega();
    void Scollega() noexcept;
    bool Marca(int id);
    void MarcaRimaste();
    void NonEseguito(int id);

    struct Connessione;
    std::unique_ptr<Connessione> d;
};
