#pragma once
// Start-up parameters: the key=value split, the table of one source, and integer values.
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// Splits "key=value" at the first "=": key upper-cased, value unchanged; nothing when no "=".
bool DividiParametro(const QString& testo, QString& chiave, QString& valore);

// A 32-bit signed integer as the parameters write it: leading blanks, an optional sign, decimal
// digits or hexadecimal after "$", "x" or "0x"; nothing may follow.
std::optional<qint32> LeggiIntero(const QString& testo);

class TParametri;

// The start-up rules that the viewer and the installation check share; each failure raises
// zsv::Error with the viewer's own text.

// UTENTE and DITTA of one source: present, an integer, a company that is not empty.
void LeggiUtenteDitta(const TParametri& params, qint32& utente, QString& ditta);

// The name of the user's parameter that holds the archive: the command line's, else the
// parameter file's, "Archivio" when empty.
QString GetParametroArchivio(const TParametri& cmd, const TParametri* ini);

// The photo folder that IMAGEPATH of a source names: not empty and an existing folder.
QString LeggiImagePathParametro(const TParametri& params);

// One source's parameters: upper-cased keys, one value per key, in the order they were given.
class TParametri {
public:
    // False (and nothing added) when the key is there already.
    bool Aggiungi(const QString& chiave, const QString& valore);
    bool Contiene(const QString& chiave) const;
    QString Valore(const QString& chiave) const;
    const QList<QPair<QString, QString>>& Voci() const { return FVoci; }
    bool IsEmpty() const { return FVoci.isEmpty(); }

private:
    QList<QPair<QString, QString>> FVoci;
};
