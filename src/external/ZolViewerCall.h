#pragma once
// One request of a calling program: the ZOLVIEWERCALL row the viewer serves.
#include "qks/Filtro.h"

#include <QDateTime>
#include <QString>

namespace fb {
class Statement;
}

class TZolViewerCall {
public:
    // Fills the record from the statement's current row, by column name; NULL reads as zero
    // or empty.
    void Assign(const fb::Statement& AFrom);
    // The filter of the request: its item code and code extension.
    TFiltro GetFiltro() const;

    int Id = 0;
    QDateTime DataOra;
    int Operatore = 0;
    QString CodiceItem;
    QString EstensioneCodice;
    QString Classificazione;
    int IdFotoScelta = 0;
};
