/*
 * Looks up the image folder stored in ZOLSCANCONTROL for a situation code, and returns it only
 * when the row exists, the value is not empty and it names an existing directory; each failed
 * check throws an Error naming the code.
 */
#include "browser/CartellaFoto.h"

#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

#include <QFileInfo>

using zsv::Error;

QString LeggiCartellaSituazione(fb::Database& archivio, int codice) {
    QString cartella;
    {
        // The transaction and statement live in this block only, so they end before the disk is
        // checked.
        fb::Transaction tr(archivio);
        tr.start();
        fb::Statement st(archivio, tr);
        st.prepare(QStringLiteral("SELECT IMAGEPATH FROM ZOLSCANCONTROL WHERE CODICESITUAZIONE=") +
                   QString::number(codice));
        st.execute();
        if (st.eof())
            throw Error(QStringLiteral("Codice situazione %1 non trovata in ZOLSCANCONTROL").arg(codice));
        cartella = st.asText(QStringLiteral("IMAGEPATH"));
    }
    if (cartella.isEmpty())
        throw Error(QStringLiteral("ZOLSCANCONTROL.IMAGEPATH non valorizzato per codice situazione %1")
                        .arg(codice));
    // A path that exists but is a file fails here too.
    if (!QFileInfo(cartella).isDir())
        throw Error(QStringLiteral("Directory %1 non trovata (ZOLSCANCONTROL.IMAGEPATH codice "
                                   "situazione %2)")
                        .arg(cartella, QString::number(codice)));
    return cartella;
}
