#include "browser/PhotoQuery.h"

#include "platform/Paths.h"
#include "qks/QKSUtility.h"

#include <limits>
#include <stdexcept>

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

QStringList ComponiQueryIds(const QStringList& base, const QStringList& colonne, int byteBlocco) {
    // The server sorts records made of the columns the statement names: naming them all (in a
    // test that yields a constant) gives the base statement's own sort, and with it its order
    // among rows of equal keys.  The IDs travel packed, as decimal text separated by commas in
    // rows of up to byteBlocco bytes, in the order the loop reads them: a list of a few
    // hundred thousand IDs is then a few hundred rows, not as many fetches.
    QStringList nulli;
    for (const QString& c : colonne)
        nulli << c + QStringLiteral(" IS NULL");
    QStringList l{
        QStringLiteral("EXECUTE BLOCK RETURNS (IDS VARCHAR(%1) CHARACTER SET OCTETS) AS")
            .arg(byteBlocco),
        QStringLiteral("DECLARE I BIGINT;"), QStringLiteral("DECLARE X INTEGER;"),
        QStringLiteral("BEGIN"), QStringLiteral("  IDS = '';"),
        QStringLiteral("  FOR SELECT ID, IIF(") +
            (nulli.isEmpty() ? QStringLiteral("1=1") : nulli.join(QStringLiteral(" AND "))) +
            QStringLiteral(", 0, 0) FROM(")};
    l += base;
    l << QStringLiteral("  ) INTO :I, :X DO") << QStringLiteral("  BEGIN")
      << QStringLiteral("    IDS = IDS || I || ',';")
      // Room for one more BIGINT and its comma.
      << QStringLiteral("    IF (OCTET_LENGTH(IDS) > %1) THEN").arg(byteBlocco - 21)
      << QStringLiteral("    BEGIN") << QStringLiteral("      SUSPEND;")
      << QStringLiteral("      IDS = '';") << QStringLiteral("    END") << QStringLiteral("  END")
      << QStringLiteral("  IF (OCTET_LENGTH(IDS) > 0) THEN") << QStringLiteral("    SUSPEND;")
      << QStringLiteral("END");
    return l;
}

void LeggiBloccoIds(const QByteArray& blocco, QList<qint64>& ids) {
    // Digits are gathered unsigned, so that the smallest BIGINT is read without overflow.
    constexpr quint64 kMassimo = quint64(std::numeric_limits<qint64>::max());
    quint64 n = 0;
    bool negativo = false;
    bool cifre = false;
    const auto rotto = [] { throw std::runtime_error("Elenco di ID non leggibile"); };
    const auto chiudi = [&] {
        if (!cifre || n > kMassimo + (negativo ? 1 : 0))
            rotto();
        ids.append(negativo ? qint64(0 - n) : qint64(n));
        n = 0;
        negativo = cifre = false;
    };
    for (const char c : blocco) {
        if (c >= '0' && c <= '9') {
            if (n > (kMassimo + 1) / 10)
                rotto();
            n = n * 10 + quint64(c - '0');
            cifre = true;
        } else if (c == ',') {
            chiudi();
        } else if (c == '-' && !cifre && !negativo) {
            negativo = true;
        } else {
            rotto();
        }
    }
    if (cifre || negativo)
        chiudi();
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
