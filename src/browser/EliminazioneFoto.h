#pragma once
// The delete of a photo as one whole: its archive row, the photo moved into "immagini_del" beside
// it and its thumbnail removed.
//
// What can be known before the row goes is checked first: the photo's folder writable,
// "immagini_del" there or made, writable, and with room for the photo when it lies on another
// disk.  Then a small record of the delete is written into "immagini_del" and synced, the row is
// deleted, the files follow and the record goes.  When the program ends half way (killed, a
// power cut, a close whose time ran out), the record says so: the next start, or the next delete
// into that folder, completes the move when the row is gone, and drops the record when the row
// is still there.  So a confirmed delete is never left with its row gone and its photo in the
// folder, and a photo is never outside both its folder and "immagini_del".
//
// The record is a hidden text file ".zsv-eliminazione-<ID>-XXXXXX.txt" of a few lines (see
// EliminazioneFoto.cpp), locked (flock) by the program that deletes while the delete runs.  A
// record that cannot be read is left alone.
//
// Any thread with an attachment of its own; touches no widget.
#include <QString>

#include <chrono>
#include <functional>

namespace fb {
class Database;
}

struct TEsitoEliminazione {
    enum class TStato {
        Eliminata,     // the row is gone
        NonPresente,   // the row had gone already: nothing done
        NonEseguibile, // the photo could not have been moved: nothing done
    };
    TStato Stato = TStato::NonPresente;
    // NonEseguibile: why, in the user's terms.
    QString Motivo;
    // Eliminata: why the photo could not be moved after all; its record stays, and the next
    // start tries again.
    QString ErroreFile;
};

struct TOpzioniEliminazione {
    // Test seam: runs right after the row's commit, before the files.
    std::function<void()> DopoRiga;
};

// Deletes row `id` of ZOLITEMPHOTO and moves `foto` (its file, empty or missing for a row without
// one) as above, in a transaction that fails at once on a row held by another program.  Throws
// the archive's error when the row could not be deleted: then nothing has changed (no record is
// left, the photo is where it was).
TEsitoEliminazione EliminaFoto(fb::Database& archivio, qint64 id, const QString& foto,
                               const TOpzioniEliminazione& opzioni = {});

// The checks made before a delete; throws zsv::Error with the reason when the photo could not be
// moved into "immagini_del" (which is made here when missing).
void VerificaEliminazione(const QString& foto);

struct TRecuperoEliminazioni {
    int Completate = 0; // row gone: photo moved (or already gone), record removed
    int Annullate = 0;  // row still there: record removed
    int Lasciate = 0;   // in progress, unreadable, too young to judge or not movable yet
};

// A record whose row is still there is dropped only once it is this old: younger, it may belong
// to a delete running now in another program, whose row is about to go.
inline constexpr std::chrono::minutes kEtaRegistroAbbandonato{5};

// Reads the records in <cartella>/immagini_del and completes or drops what they describe.  The
// folder is listed once; without records no statement runs.  A delete into that folder later in
// this process does not list it again.  Throws the archive's error (the records then stay for
// the next time).
TRecuperoEliminazioni RecuperaEliminazioni(fb::Database& archivio, const QString& cartella);

// Whether a file name has the form of the records.
bool IsRegistroEliminazione(const QString& nome);
