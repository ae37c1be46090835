#pragma once
// What the user does with the browser's photos: turn and delete the current one (its archive
// row and its files), the page's photos for "Mostra tutto", and the step to the previous or
// next one from the photo window.  While an action runs on a photo the actions on that photo
// are off: Disponibile is the one enabled state of the keys, the menu and the buttons.
//
// Threads: this object lives on the window thread.  A turn (the photo, then its thumbnail made
// again) runs on a one-thread JobRunner of its own, one turn at a time in the order asked.  A
// delete runs whole on the archive's thread, as one job: the checks, the record of the delete,
// the row, the move into "immagini_del" and the thumbnail (EliminaFoto), so that nothing of it
// waits for the window.  Their outcomes come back here, where the designed boxes and the
// page's reload follow; an outcome that comes after the browser was asked for another page or
// filter moves nothing, the newer request has the view.
//
// Confirmed actions are whole: closing waits for them (no event loop) within its deadline; what
// a close or a kill cuts short is completed or undone at the next start (EliminazioneFoto.h).
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class TBrowserFoto;
struct TEsitoEliminazione;

namespace zsv {
class JobRunner;
}

// A photo to show in the photo window, with its place in the page.
struct TFotoDaMostrare {
    QString Foto;
    int Posizione = 0; // 1-based
    int Totale = 0;
    QStringList Vicine; // the photos beside it, decoded ahead
};

class TAzioniFoto : public QObject {
    Q_OBJECT
public:
    // Boxes open over `finestra`.
    TAzioniFoto(TBrowserFoto& browser, QWidget* finestra, QObject* parent = nullptr);
    // A turn still running is left to end on its own (see Chiudi for the close).
    ~TAzioniFoto() override;

    void SetPasswordEliminazione(const QString& password) { FPassword = password; }
    const QString& PasswordEliminazione() const { return FPassword; }

    // The current row may be acted on: one the user sees, and no action out on its photo.
    bool Disponibile() const;
    // Some action's work is still out (archive or files); a password box still open is not.
    bool InCorso() const { return !FInCorso.isEmpty(); }

    void Ruota();
    void Elimina();
    // The current photo, when its file is there.
    std::optional<TFotoDaMostrare> FotoCorrente() const;
    // The page's photo files that are there, in the page's order ("Mostra tutto").
    QStringList FotoDellaPagina() const;
    // While the photo window is open: the row it shows, which previous and next move from.
    class Vista {
    public:
        explicit Vista(TAzioniFoto& azioni);
        ~Vista();
        Vista(const Vista&) = delete;
        Vista& operator=(const Vista&) = delete;

    private:
        TAzioniFoto& FAzioni;
    };
    // Previous (-1) or next (+1) from the photo window's row (or the current one when no
    // window is open): the row becomes current, the window's row follows it.  Nothing when that
    // row has left the page; a photo without its file is handed over, for the window to say so.
    std::optional<TFotoDaMostrare> Sposta(int verso);

    // Test seam: runs on the archive's thread right after a delete's row is gone, before its
    // files are moved.
    void SetDopoRiga(std::function<void()> fn) { FDopoRiga = std::move(fn); }

    // Closing: no new action; the confirmed ones out (turns queued or running, deletes on the
    // archive's thread) get `limite` to end.  No event loop runs meanwhile: their outcomes are
    // not shown any more.  Whatever is still running then ends on its own, or with the process;
    // the next start completes or undoes it.  The archive's thread must still run (it is
    // stopped after this).
    void Chiudi(std::chrono::milliseconds limite);

signals:
    // Disponibile or InCorso may have changed.
    void StatoCambiato();
    // A line for the status bar.
    void Avviso(const QString& testo);

private:
    struct Confermate;
    void Inizia(qint64 id);
    void Finisci(qint64 id);
    bool ChiediPassword();
    void Eliminata(qint64 id, const QString& foto, const TEsitoEliminazione& esito,
                   quint64 richiesta);
    void Ruotata(qint64 id, const QString& foto, const QString& errore, quint64 richiesta);
    TFotoDaMostrare Descrivi(const QString& foto) const;

    TBrowserFoto& FBrowser;
    QWidget* FFinestra;
    QString FPassword;
    QSet<qint64> FInCorso;   // photos (by row id) with an action out
    QVariant FRigaVista;     // the row the open photo window shows
    std::optional<qint64> FInRichiesta; // the photo whose delete password is being asked
    bool FChiusa = false;
    std::function<void()> FDopoRiga;
    // The deletes out on the archive's thread, which the close waits for.
    std::shared_ptr<Confermate> FConfermate;
    // Turns.  Left running (never joined) when the close's share of time ran out: a turn of a
    // huge photo must not hold the process; the file it writes is replaced whole or not at all.
    std::unique_ptr<zsv::JobRunner> FFile;
};
