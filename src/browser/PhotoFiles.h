#pragma once
// Files of a deleted photo: the photo is moved into the folder "immagini_del" beside it.
//
// A file already in "immagini_del" is never replaced: it may be the only copy of a photo deleted
// before.  When the photo's name is taken there, the photo is kept under the first free name
// "<name> (2).<ext>", "<name> (3).<ext>", ...  The earlier file keeps its name because someone
// restoring by hand (or another viewer, right now) may already know it by that name; the numbers
// then follow the order of the deletions, the latest one having the highest, as file managers
// and browsers number a second file of the same name.  Each name is taken atomically (a rename
// or link that never replaces), so two programs deleting photos of the same name at the same
// moment each keep their own.
#include <QString>

// Moves the photo into <its folder>immagini_del (made, one level, when missing) and returns the
// path it has there.  On the same disk the photo is renamed; onto another disk (a folder mounted
// there) it is copied in full and synced under a temporary name, given its place, and only then
// removed.  Nothing is ever half copied: on failure the photo stays where it was, no copy or
// temporary file of it is left in the folder, and the error says why in the user's terms
// ("Cartella ... non trovata" for a folder that cannot be made).  Any thread; touches no widget.
// The first call for a folder also sweeps what an interrupted copy left there.
QString SpostaFotoEliminata(const QString& foto);

// The folder beside the photos where their deleted photos go, and that of one photo.
extern const QString kCartellaEliminate;
QString CartellaEliminateDi(const QString& foto);
