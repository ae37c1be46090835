#include "browser/SchemaFoto.h"

#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/SchemaUpkeep.h"

#include <QRegularExpression>
#include <QStringList>

const QString kTriggerFoto = QStringLiteral("ZOLITEMPHOTO_AVVISO");
const QByteArray kEventoFoto = QByteArrayLiteral("ZOLITEMPHOTO_CAMBIATE");

namespace {

bool nomePresente(fb::Database& db, fb::Transaction& tr) {
    fb::Statement st(db, tr);
    st.prepare(QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME='%1'")
                   .arg(kTriggerFoto));
    st.execute();
    return st.asInteger(0) != 0;
}

} // namespace

bool CreaTriggerFoto(fb::Database& archivio) {
    // Made only where its name is free: a trigger of that name, whatever it does, is somebody's
    // and is left as it is; whether it serves is checked next.
    fb::createIfMissing(
        archivio, nomePresente,
        QStringList{QStringLiteral("CREATE TRIGGER %1 FOR ZOLITEMPHOTO").arg(kTriggerFoto),
                    "ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 32000 AS", "BEGIN",
                    QStringLiteral("  POST_EVENT '%1';").arg(QString::fromLatin1(kEventoFoto)),
                    "END"}
            .join(QStringLiteral("\r\n")));
    try {
        fb::Transaction tr(archivio);
        tr.start();
        return TriggerFotoVerificato(archivio, tr);
    } catch (const std::exception&) {
        return false;
    }
}

bool TriggerFotoVerificato(fb::Database& archivio, fb::Transaction& tr) {
    fb::Statement st(archivio, tr);
    st.prepare(QStringList{"SELECT", "  TRIM(RDB$RELATION_NAME) AS TABELLA,",
                           "  COALESCE(RDB$TRIGGER_INACTIVE, 0) AS INATTIVO,",
                           "  RDB$TRIGGER_TYPE AS TIPO,", "  RDB$TRIGGER_SOURCE AS TESTO", "FROM",
                           "  RDB$TRIGGERS", "WHERE",
                           QStringLiteral("  RDB$TRIGGER_NAME='%1'").arg(kTriggerFoto)});
    st.execute();
    if (st.eof())
        return false;
    // The event's name as the statement gives it, in quotes: a name built by an expression is
    // not known to be this one.
    static const QRegularExpression posta(
        QStringLiteral("\\bPOST_EVENT\\s*'%1'").arg(QString::fromLatin1(kEventoFoto)),
        QRegularExpression::CaseInsensitiveOption);
    return st.asText(QStringLiteral("TABELLA")) == QStringLiteral("ZOLITEMPHOTO") &&
           st.asInteger(QStringLiteral("INATTIVO")) == 0 &&
           DopoOgniModifica(st.asInteger(QStringLiteral("TIPO"))) &&
           posta.match(st.asText(QStringLiteral("TESTO"))).hasMatch();
}

bool DopoOgniModifica(qint64 tipo) {
    // Database and DDL triggers have types of their own from 8192 on; three actions end below
    // bit 7.
    if (tipo <= 0 || tipo >= 128 || tipo % 2 != 0)
        return false;
    int azioni = 0;
    for (int slot = 0; slot < 3; ++slot)
        azioni |= 1 << ((tipo >> (1 + 2 * slot)) & 3);
    // Each of insert, update and delete once (bits 1 to 3), no empty slot (bit 0).
    return azioni == 0b1110;
}
