#pragma once
// The user database's side of a viewer's start: the command channel's objects kept in place,
// and the session number drawn.
namespace fb {
class Database;
}

// Creates the command table, its generators, index and trigger where missing.  Another viewer
// starting at the same moment may make them too: the one that loses finds them made.  Throws
// "Fallito aggiornamento tracciati DB User" with the database's message.
void AggiornaTracciatiComandi(fb::Database& user);

// The next session number.  Throws "Fallita inizializzazione sessione" with the database's
// message.
int DisegnaSessione(fb::Database& user);
