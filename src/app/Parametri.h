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
