#include "commands/ThreadComandiMonitor.h"

#include "commands/ComandiViewer.h"
#include "platform/FbDatabase.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/MessageManager.h"

struct TThreadComandiMonitor::Connessione {
    fb::Database FIBDatabase;
    std::unique_ptr<fb::Transaction> FIBTransaction;
    std::unique_ptr<fb::Statement> FIBSQL;
};

TThreadComandiMonitor::TThreadComandiMonitor(QObject* parent)
    : QThread(parent), d(std::make_unique<Connessione>()) {}

TThreadComandiMonitor::~TThreadComandiMonitor() {
    requestInterruption();
    wait();
    // Statement, then transaction (rolled back), then connection.
    d->FIBSQL.reset();
    d->FIBTransaction.reset();
}

std::unique_ptr<TComandoAppObject> TThreadComandiMonitor::LeggiComando() {
    if (!d->FIBDatabase.connected()) {
        d->FIBDatabase.setDatabaseName(DatabaseName);
        d->FIBDatabase.setCharset(Charset);
        d->FIBDatabase.useConfiguredCredentials();
        d->FIBDatabase.attach();
    }
    if (!d->FIBTransaction)
        d->FIBTransaction = std::make_unique<fb::Transaction>(d->FIBDatabase);
    d->FIBTransaction->start();
    std::unique_ptr<TComandoAppObject> comando;
    int sconosciuto = 0;
    {
        if (!d->FIBSQL) {
            d->FIBSQL = std::make_unique<fb::Statement>(d->FIBDatabase, *d->FIBTransaction);
            d->FIBSQL->prepare(QStringList{"SELECT FIRST 1", "  *", "FROM", "  COMANDIVIEWER", "WHERE",
                                           "  IDSESSIONEDESTINAZIONE=:IDSESSIONEDESTINAZIONE", "  AND",
                                           "  COALESCE(ESECUZIONECOMANDOAVVENUTA,0)=0", "  AND",
                                           "  DATAORA>DATEADD(-24 HOUR TO CURRENT_TIMESTAMP)",
                                           "ORDER BY", "  DATAORA"},
                               fb::ParamParsing::Named);
        }
        fb::Statement& st = *d->FIBSQL;
        st.bind(QStringLiteral("IDSESSIONEDESTINAZIONE"), qint64(IdSessioneViewer));
        st.execute();
        if (!st.eof()) {
            TComandiViewer riga;
            riga.Assign(st);
            comando = riga.GetComandoApp();
            if (!comando)
                sconosciuto = riga.Id;
        }
        st.close();
    }
    d->FIBTransaction->rollback();
    if (sconosciuto) {
        fb::Transaction tr(d->FIBDatabase, fb::TransactionKind::ConcurrencyNoWait);
        tr.start();
        fb::Statement mark(d->FIBDatabase, tr);
        mark.prepare(SqlMarcaComandoEseguito(sconosciuto));
        mark.execute();
        tr.commit();
    }
    return comando;
}

void TThreadComandiMonitor::run() {
    while (!isInterruptionRequested()) {
        try {
            if (auto comando = LeggiComando())
                TMessageManager::DefaultManager().SendMessage(
                    this, std::make_unique<TComandoAppMessage>(std::move(comando)));
            msleep(250);
        } catch (...) {
            // Any failure ends the polling; nothing is shown or retried.
            requestInterruption();
        }
    }
}
