#include "browser/SchemaFoto.h"

#include "platform/SchemaUpkeep.h"

#include <QStringList>

const QString kTriggerFoto = QStringLiteral("ZOLITEMPHOTO_AVVISO");
const QByteArray kEventoFoto = QByteArrayLiteral("ZOLITEMPHOTO_CAMBIATE");

bool CreaTriggerFoto(fb::Database& archivio) {
    return fb::createIfMissing(
        archivio,
        [](fb::Database& db, fb::Transaction& tr) { return fb::triggerPresent(db, tr, kTriggerFoto); },
        QStringList{QStringLiteral("CREATE TRIGGER %1 FOR ZOLITEMPHOTO").arg(kTriggerFoto),
                    "ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 32000 AS", "BEGIN",
                    QStringLiteral("  POST_EVENT '%1';").arg(QString::fromLatin1(kEventoFoto)),
                    "END"}
            .join(QStringLiteral("\r\n")));
}
