#include "commands/SchemaComandi.h"

#include "platform/FbDatabase.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

#include <QStringList>

void CreaOggettiComandi(fb::Database& db, fb::Transaction& tr) {
    const auto conta = [&](const QString& sql) {
        fb::Statement st(db, tr);
        st.prepare(sql);
        st.execute();
        return st.asInteger(0);
    };
    const auto esegui = [&](const QString& sql) {
        fb::Statement st(db, tr);
        st.prepare(sql);
        st.execute();
    };
    for (const char* generatore : {"IDSESSIONEVIEWER", "IDCOMANDIVIEWER"}) {
        const QString nome = QString::fromLatin1(generatore);
        if (conta(QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME='%1'")
                      .arg(nome)) == 0)
            esegui(QStringLiteral("CREATE GENERATOR %1").arg(nome));
    }
    if (conta(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='%1'")
                  .arg(QStringLiteral("COMANDIVIEWER"))) == 0)
        esegui(QStringList{"CREATE TABLE COMANDIVIEWER(", "  ID INTEGER NOT NULL PRIMARY KEY,",
                           "  CERTIFICATOINVIANTE VARCHAR(64),", "  DATAORA TIMESTAMP,",
                           "  IDSESSIONEDESTINAZIONE INTEGER,", "  COMANDO VARCHAR(30),",
                           "  ESECUZIONECOMANDOAVVENUTA INTEGER,", "  CODICEITEM VARCHAR(50),",
                           "  ESTENSIONECODICE VARCHAR(3)", ")"}
                   .join(QStringLiteral("\r\n")));
}
