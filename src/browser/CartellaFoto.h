#pragma once
// The photo folder an installation's situation code names (ZOLSCANCONTROL.IMAGEPATH).
#include <QString>

namespace fb {
class Database;
}

// The folder of situation `codice`; throws the designed texts when the row is missing, the
// folder is not given or does not exist.
QString LeggiCartellaSituazione(fb::Database& archivio, int codice);
