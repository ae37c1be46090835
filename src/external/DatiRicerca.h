#pragma once
// The lookup configuration of an installation: which table is searched by which column, and
// which column (with an optional prefix) is handed back as the item code.
#include <QString>
#include <QStringList>

#include <memory>

namespace fb {
class Database;
}

class TDatiRicerca {
public:
    // The configuration row of situation `situazione` whose check code is `controllo`; null
    // when there is none.
    static std::unique_ptr<TDatiRicerca> Leggi(fb::Database& archivio, int situazione,
                                               const QString& controllo);

    bool IsCompilato() const;
    void Assign(const TDatiRicerca& AFrom);
    std::unique_ptr<TDatiRicerca> Clone() const;

    // The names go into the lookup statement as written, so only identifiers are accepted:
    // plain ones or double-quoted ones.  Empty when all three are such; else the message.
    QString VerificaNomi() const;
    static bool IsIdentificatore(const QString& nome);

    // The lookup statement for the typed text (apostrophes become the acute accent).
    QStringList PreparaSQLRicerca(const QString& testo) const;

    QString TabellaRicerca;
    QString CampoRicerca;
    QString CampoRitorno;
    QString PrefissoRitorno;
};
