#pragma once
// The polling thread: every 250 ms it reads the oldest pending command of its session from the
// user database, on its own connection, and publishes it on the bus as a TComandoAppMessage.
// Publishing waits until the main window has carried the command out.  Any error ends the
// polling.  The owner sets DatabaseName and IdSessioneViewer before start().
#include "platform/TextCodec.h"

#include <QThread>

#include <memory>

class TComandoAppObject;

class TThreadComandiMonitor : public QThread {
    Q_OBJECT
public:
    explicit TThreadComandiMonitor(QObject* parent = nullptr);
    ~TThreadComandiMonitor() override;

    QString DatabaseName;
    int IdSessioneViewer = 0;
    zsv::Charset Charset = zsv::Charset::Win1252;

    // One poll (on the calling thread, which must be this thread once it runs): the command
    // of the oldest pending row, or none.  A row naming no known command is marked executed so
    // that it does not hold back the commands behind it.
    std::unique_ptr<TComandoAppObject> LeggiComando();

protected:
    void run() override;

private:
    struct Connessione;
    std::unique_ptr<Connessione> d;
};
