#pragma once
// One request of a calling program: the ZOLVIEWERCALL row the viewer serves.
#include "qks/Filtro.h"

#include <QDateTime>
#include <QString>

#include <atomic>

namespace fb {
class Database;
class Statement;
}

class TZolViewerCall {
public:
    // Fills the record from the statement's current row, by column name; NULL reads as zero
    // or empty.
    void Assign(const fb::Statement& AFrom);
    // Reads request `id` of the archive; false when there is none.
    static bool Leggi(fb::Database& archivio, int id, TZolViewerCall& chiamata);
    // Writes the chosen photo into request `idChiamata`; throws with the designed context.
    // `commitInviato`, when given, is raised just before the commit goes to the server: a
    // failure before it leaves nothing written, one after it may have been committed.
    static void ScriviScelta(fb::Database& archivio, int idChiamata, int idFoto,
                             std::atomic<bool>* commitInviato = nullptr);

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
