/*
 * Parses start-up parameters and checks the ones the viewer needs. DividiParametro splits a
 * "key=value" text into an upper-cased key and a raw value. A TParametri list stores these,
 * keeping the first value of each key and finding keys by exact comparison. LeggiIntero reads the
 * integer values. The three readers take named keys from one or two sources and raise zsv::Error
 * when a value is missing or unusable.
 */
#include "app/Parametri.h"

#include "platform/Error.h"

#include <QFileInfo>

namespace {
zsv::Error nonTrovato(const QString& chiave) {
    return zsv::Error(QStringLiteral("Parametro \"%1\" non trovato").arg(chiave));
}

zsv::Error nonValido(const QString& chiave, const QString& valore) {
    return zsv::Error(QStringLiteral("Parametro \"%1\" con valore \"%2\" non valido").arg(chiave, valore));
}
} // namespace

bool DividiParametro(const QString& testo, QString& chiave, QString& valore) {
    const qsizetype eq = testo.indexOf(u'=');
    if (eq < 0)
        return false;
    // Only the key is upper-cased, so lookups need upper-case keys; the value keeps its case and
    // any later "=", e.g. "Ditta=a=b" gives DITTA and "a=b".
    chiave = testo.left(eq).toUpper();
    valore = testo.mid(eq + 1);
    return true;
}

std::optional<qint32> LeggiIntero(const QString& testo) {
    qsizetype i = 0;
    const qsizetype n = testo.size();
    while (i < n && testo[i] == u' ')
        ++i;
    bool negativo = false;
    if (i < n && (testo[i] == u'+' || testo[i] == u'-')) {
        negativo = testo[i] == u'-';
        ++i;
    }
    int base = 10;
    // The hex prefix comes after the sign: "-$1F" and "-0x1f" both give -31.
    if (i < n && (testo[i] == u'$' || testo[i] == u'x' || testo[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && testo[i] == u'0' && (testo[i + 1] == u'x' || testo[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Blanks, a sign or a prefix with no digits after them fail.
    if (i >= n)
        return std::nullopt;
    qint64 valore = 0;
    for (; i < n; ++i) {
        const int cifra = QChar(testo[i]).isDigit() && testo[i].unicode() < 128
                              ? testo[i].unicode() - '0'
                          : base == 16 && testo[i].toLower() >= u'a' && testo[i].toLower() <= u'f'
                              ? testo[i].toLower().unicode() - 'a' + 10
                              : -1;
        if (cifra < 0 || cifra >= base)
            return std::nullopt;
        valore = valore * base + cifra;
        // Stopping just above 2^31 keeps the 64-bit sum from overflowing. 2^31 itself passes so
        // that the negative limit can be read.
        if (valore > qint64(1) << 31)
            return std::nullopt;
    }
    if (negativo)
        valore = -valore;
    // "$80000000" is 2147483648 and fails here, while "-$80000000" gives -2147483648.
    if (valore > 2147483647LL || valore < -2147483648LL)
        return std::nullopt;
    return static_cast<qint32>(valore);
}

bool TParametri::Aggiungi(const QString& chiave, const QString& valore) {
    // A duplicate key keeps its first value.
    if (Contiene(chiave))
        return false;
    FVoci.append({chiave, valore});
    return true;
}

bool TParametri::Contiene(const QString& chiave) const {
    for (const auto& v : FVoci)
        if (v.first == chiave)
            return true;
    return false;
}

QString TParametri::Valore(const QString& chiave) const {
    for (const auto& v : FVoci)
        if (v.first == chiave)
            return v.second;
    return {};
}

void LeggiUtenteDitta(const TParametri& params, qint32& utente, QString& ditta) {
    const QString chiaveUtente = QStringLiteral("UTENTE");
    const QString chiaveDitta = QStringLiteral("DITTA");
    if (!params.Contiene(chiaveUtente))
        throw nonTrovato(chiaveUtente);
    // UTENTE is checked before DITTA, so when both are wrong only the UTENTE error is raised.
    const auto codice = LeggiIntero(params.Valore(chiaveUtente));
    if (!codice)
        throw nonValido(chiaveUtente, params.Valore(chiaveUtente));
    utente = *codice;
    if (!params.Contiene(chiaveDitta))
        throw nonTrovato(chiaveDitta);
    if (params.Valore(chiaveDitta).isEmpty())
        throw nonValido(chiaveDitta, QString());
    ditta = params.Valore(chiaveDitta);
}

QString GetParametroArchivio(const TParametri& cmd, const TParametri* ini) {
    const QString chiave = QStringLiteral("PARAMETRO ARCHIVIO");
    QString nome;
    if (cmd.Contiene(chiave))
        nome = cmd.Valore(chiave);
    else if (ini && ini->Contiene(chiave))
        nome = ini->Valore(chiave);
    // A key given empty on the command line does not fall back to the parameter file: it gives
    // "Archivio".
    return nome.isEmpty() ? QStringLiteral("Archivio") : nome;
}

QString LeggiImagePathParametro(const TParametri& params) {
    const QString chiave = QStringLiteral("IMAGEPATH");
    // A missing key also yields an empty value, so missing and empty raise the same error.
    const QString cartella = params.Valore(chiave);
    if (cartella.isEmpty())
        throw nonValido(chiave, QString());
    if (!QFileInfo(cartella).isDir())
        throw zsv::Error(QStringLiteral("Directory %1 non trovata (Parametro \"%2\")").arg(cartella, chiave));
    return cartella;
}
