/*
 * Creates optional database objects. createIfMissing first tries to make the object under a
 * no-wait transaction. If that attempt throws, it only checks again, in a fresh transaction,
 * whether the object exists.
 */
#include "platform/SchemaUpkeep.h"

#include "platform/FbDatabase.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

namespace fb {

bool createIfMissing(Database& db, const std::function<bool(Database&, Transaction&)>& present,
                     const QString& ddl) {
    try {
        Transaction tr(db, TransactionKind::ConcurrencyNoWait);
        tr.start();
        if (present(db, tr))
            return true;
        Statement st(db, tr);
        st.prepare(ddl);
        st.execute();
        tr.commit();
        return true;
    } catch (const std::exception&) {
        // Not made here: perhaps another program made it meanwhile.
    }
    // A new transaction is started, so the check does not reuse the one whose attempt failed.
    try {
        Transaction tr(db);
        tr.start();
        return present(db, tr);
    } catch (const std::exception&) {
        return false;
    }
}

bool triggerPresent(Database& db, Transaction& tr, const QString& name) {
    Statement st(db, tr);
    // A trigger whose RDB$TRIGGER_INACTIVE is NULL counts as active. The name is spliced into the
    // text and compared exactly as given.
    st.prepare(QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME='%1' "
                              "AND COALESCE(RDB$TRIGGER_INACTIVE,0)=0")
                   .arg(name));
    st.execute();
    return st.asInteger(0) != 0;
}

} // namespace fb
