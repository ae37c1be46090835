#pragma once
// Files of a deleted photo: the photo is moved into the folder "immagini_del" beside it.
#include <QString>

// Moves the photo into <its folder>immagini_del (made when missing), replacing a file of the
// same name there.  The photo is removed only once its copy there is complete; on failure it
// stays where it was and the error names the cause.
void SpostaFotoEliminata(const QString& foto);
