#pragma once
// The filter of the photo query: item code, title, classification and the hidden code extension.
#include <QString>

struct TFiltro {
    QString CodiceItem;
    QString Titolo;
    QString Classificazione;
    QString EstensioneCodice;

    // True when code, title or classification is given; the extension alone does not count.
    bool HasValues() const {
        return !CodiceItem.isEmpty() || !Titolo.isEmpty() || !Classificazione.isEmpty();
    }
    bool operator==(const TFiltro&) const = default;
};
