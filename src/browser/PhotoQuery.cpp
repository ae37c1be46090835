#include "browser/PhotoQuery.h"

#include "platform/Paths.h"
#include "qks/QKSUtility.h"

namespace {
QString literal(const QString& value) {
    return SostituisciApici(value, QStringLiteral("''"));
}
} // namespace

namespace {
// The lines after WHERE of the photo statement for the filter.
QStringList condizioni(const TFiltro& filtro) {
    QStringList l;
    if (!filtro.HasValues()) {
        l << QStringLiteral("  ID IS NULL");
        return l;
    }
    l << QStringLiteral("  STATUS='ATTIVO'");
    if (!filtro.CodiceItem.isEmpty())
        l << QStringLiteral("  AND") << QStringLiteral("  CODICEITEM='") + literal(filtro.CodiceItem) + u'\'';
    if (!filtro.Titolo.isEmpty())
        l << QStringLiteral("  AND") << QStringLiteral("  TITOLO CONTAINING '") + literal(filtro.Titolo) + u'\'';
    if (!filtro.Classificazione.isEmpty())
        l << QStringLiteral("  AND")
          << QStringLiteral("  CLASSIFICAZIONE='") + literal(filtro.Classificazione) + u'\'';
    if (!filtro.EstensioneCodice.isEmpty())
        l << QStringLiteral("  AND")
          << QStringLiteral("  ESTENSIONECODICE='") + literal(filtro.EstensioneCodice) + u'\'';
    return l;
}
} // namespace

QStringList ComponiQueryFoto(const TFiltro& filtro) {
    QStringList l{QStringLiteral("SELECT"), QStringLiteral("  *"), QStringLiteral("FROM"),
                  QStringLiteral("  ZOLITEMPHOTO"), QStringLiteral("WHERE")};
    l += condizioni(filtro);
    l << QStringLiteral("ORDER BY") << QStringLiteral("  CODICEITEM,") << QStringLiteral("  DATAORA DESC");
    return l;
}

QStringList ComponiQueryIds(const QStringList& base, const QStringList& colonne) {
    // The server sorts records made of the columns the statement names: naming them all (in a
    // test that yields a constant) gives the base statement's own sort, and with it its order
    // among rows of equal keys.  Only the ID and a constant travel.
    QStringList nulli;
    for (const QString& c : colonne)
        nulli << c + QStringLiteral(" IS NULL");
    QStringList l{QStringLiteral("SELECT ID, IIF(") + (nulli.isEmpty() ? QStringLiteral("1=1") : nulli.join(
                      QStringLiteral(" AND "))) + QStringLiteral(", 0, 0) FROM(")};
    l += base;
    l << QStringLiteral(")");
    return l;
}

QStringList ComponiQueryPerId(const TFiltro& filtro, const QList<qint64>& ids) {
    QStringList numeri;
    numeri.reserve(ids.size());
    for (const qint64 id : ids)
        numeri << QString::number(id);
    QStringList l{QStringLiteral("SELECT"), QStringLiteral("  *"), QStringLiteral("FROM"),
                  QStringLiteral("  ZOLITEMPHOTO"), QStringLiteral("WHERE"),
                  QStringLiteral("  ID IN (") + numeri.join(u',') + u')', QStringLiteral("  AND (")};
    l += condizioni(filtro);
    l << QStringLiteral("  )");
    return l;
}

QStringList ComponiQueryPagina(const QStringList& base, int size, int skip) {
    QStringList l{QStringLiteral("SELECT FIRST %1 SKIP %2 * FROM(").arg(size).arg(skip)};
    l += base;
    l << QStringLiteral(")");
    return l;
}

int CalcolaSkip(int pagina, int size) {
    return pagina > 0 ? (pagina - 1) * size : pagina;
}

int NumeroPagine(int conta, int size) {
    if (conta <= 0 || size <= 0)
        return 0;
    return conta / size + (conta % size > 0 ? 1 : 0);
}

int LeggiNumero(const QString& testo, int predefinito) {
    bool ok = false;
    const int n = testo.toInt(&ok);
    return ok ? n : predefinito;
}

QString GetFileFoto(const QString& cartella, const QString& nome, const QString& imagePath) {
    const QString folder = cartella.isEmpty() ? imagePath : cartella;
    if (nome.isEmpty())
        return {};
    QString file = nome;
    if (zsv::path::extension(nome).isEmpty())
        file += QStringLiteral(".jpg");
    return zsv::path::withTrailingSeparator(folder) + file;
}
