/*
 * Copies the text and replaces each apostrophe with the given replacement.
 */
#include "qks/QKSUtility.h"

QString SostituisciApici(const QString& text, const QString& replacement) {
    QString out = text;
    return out.replace(QLatin1Char('\''), replacement);
}
