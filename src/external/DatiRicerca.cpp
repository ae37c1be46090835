/*
 * Reads one row of the ZOLSCANCONTROL configuration and turns it into the statement that searches
 * the configured table. Leggi fetches the names, and VerificaNomi checks them against identifier
 * patterns, because PreparaSQLRicerca splices them into the SQL as they are. The typed text
 * reaches that statement only as a quoted literal.
 */
#include "external/DatiRicerca.h"

#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "qks/QKSUtility.h"

#include <QRegularExpression>

// A configuration with any of the three names empty cannot build a statement; the prefix may be
// empty.
bool TDatiRicerca::IsCompilato() const {
    return !TabellaRicerca.isEmpty() && !CampoRicerca.isEmpty() && !CampoRitorno.isEmpty();
}

void TDatiRicerca::Assign(const TDatiRicerca& AFrom) {
    TabellaRicerca = AFrom.TabellaRicerca;
    CampoRicerca = AFrom.CampoRicerca;
    CampoRitorno = AFrom.CampoRitorno;
    PrefissoRitorno = AFrom.PrefissoRitorno;
}

std::unique_ptr<TDatiRicerca> TDatiRicerca::Clone() const {
    auto copia = std::make_unique<TDatiRicerca>();
    copia->Assign(*this);
    return copia;
}

bool TDatiRicerca::IsIdentificatore(const QString& nome) {
    // Plain names are a letter followed by up to 62 letters, digits, _ or $ (63 characters at
    // most); quoted names hold 1 to 63 characters between double quotes, with an inner quote
    // written as two.
    static const QRegularExpression semplice(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    static const QRegularExpression quotato(QStringLiteral("^\"(?:[^\"]|\"\"){1,63}\"$"));
    return semplice.match(nome).hasMatch() || quotato.match(nome).hasMatch();
}

QString TDatiRicerca::VerificaNomi() const {
    for (const QString& nome : {TabellaRicerca, CampoRicerca, CampoRitorno})
        if (!IsIdentificatore(nome))
            return QStringLiteral("Nome di tabella o colonna non valido in ZOLSCANCONTROL: \"%1\"").arg(nome);
    return {};
}

// With no text, the first 1000 rows that have a search value are listed; with text, CONTAINING
// matches it anywhere in the column, regardless of case.
QStringList TDatiRicerca::PreparaSQLRicerca(const QString& testo) const {
    QStringList l{QStringLiteral("SELECT")};
    if (testo.isEmpty())
        l << QStringLiteral("FIRST 1000");
    l << QStringLiteral("  ") + CampoRitorno + u',' << QStringLiteral("  ") + CampoRicerca
      << QStringLiteral("FROM") << QStringLiteral("  ") + TabellaRicerca << QStringLiteral("WHERE");
    if (testo.isEmpty())
        l << QStringLiteral("  ") + CampoRicerca + QStringLiteral(" IS NOT NULL");
    else
        l << QStringLiteral("  ") + CampoRicerca + QStringLiteral(" CONTAINING '") +
                 SostituisciApici(testo, QStringLiteral("´")) + u'\'';
    l << QStringLiteral("ORDER BY") << QStringLiteral("  ") + CampoRicerca;
    return l;
}

std::unique_ptr<TDatiRicerca> TDatiRicerca::Leggi(fb::Database& archivio, int situazione,
                                                  const QString& controllo) {
    // The check text goes into a literal: its apostrophes are doubled so that it can never
    // change the statement.
    const QString testo = SostituisciApici(controllo, QStringLiteral("''"));
    fb::Transaction tr(archivio);
    tr.start();
    fb::Statement st(archivio, tr);
    // The situation goes in as a number and the check code as a literal with doubled apostrophes:
    // a'b becomes 'a''b'.
    st.prepare(QStringList{"SELECT", "  TABELLARICERCA,", "  CAMPORICERCA,", "  CAMPORITORNO,",
                           "  PREFISSORITORNO", "FROM", "  ZOLSCANCONTROL", "WHERE",
                           QStringLiteral("  CODICESITUAZIONE=") + QString::number(situazione),
                           "  AND", QStringLiteral("  CONTROLLOCODICE='") + testo + u'\''});
    st.execute();
    // Only the first row returned is read; when there is none, the caller gets null.
    if (st.eof())
        return nullptr;
    auto dati = std::make_unique<TDatiRicerca>();
    // Names typed into the configuration often carry blanks (CHAR columns pad them): they are
    // not part of the name.
    dati->TabellaRicerca = st.asText(QStringLiteral("TABELLARICERCA")).trimmed();
    dati->CampoRicerca = st.asText(QStringLiteral("CAMPORICERCA")).trimmed();
    dati->CampoRitorno = st.asText(QStringLiteral("CAMPORITORNO")).trimmed();
    // The prefix is not trimmed: it is put in front of the returned code exactly as stored.
    dati->PrefissoRitorno = st.asText(QStringLiteral("PREFISSORITORNO"));
    return dati;
}
