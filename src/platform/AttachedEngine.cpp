/*
 * Finds out which engine opened an attached database by reading two system context variables in a
 * short read-only transaction. It then words the answer as a sentence naming the engine, its
 * version and either the provider or the network protocol.
 */
#include "platform/AttachedEngine.h"

#include "platform/EmbeddedEngine.h"
#include "platform/FbDatabase.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

namespace fb {

QString AttachedEngine::describe() const {
    // The embedded text names the provider that this process's client would load; the database
    // itself is not asked for it.
    if (embedded())
        return QStringLiteral("motore embedded Firebird %1 (%2)")
            .arg(version, EmbeddedEngine::forClient().provider());
    return QStringLiteral("server Firebird %1 (%2)").arg(version, protocol);
}

AttachedEngine AttachedEngine::of(Database& db) {
    // Read-only read-committed is enough, because the statement only reads context variables.
    Transaction tr(db, TransactionKind::ReadCommittedReadOnly);
    tr.start();
    Statement st(db, tr);
    // NETWORK_PROTOCOL is NULL for an attachment of the process's own engine.
    st.prepare(QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') AS V, "
                              "RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') AS P "
                              "FROM RDB$DATABASE"));
    st.execute();
    AttachedEngine e;
    e.version = st.asText(QStringLiteral("V")).trimmed();
    // A NULL protocol becomes an empty string, which embedded() reads as this process's own
    // engine.
    e.protocol = st.isNull(QStringLiteral("P")) ? QString() : st.asText(QStringLiteral("P")).trimmed();
    return e;
}

} // namespace fb
