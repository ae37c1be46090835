#pragma once
// What the user does with the browser's photos: turn and delete the current one (its archive
// row and its files), the page's photos for "Mostra tutto", and the step to the previous or
// next one from the photo window.  File work (the turn of a photo and of its thumbnail, the
// move into "immagini_del", the thumbnail's removal) runs on a thread of its own; its outcome
// comes back here, where the designed boxes and the page's reload follow.  While an action
// runs on a photo the actions on that photo are off: Disponibile is the one enabled state of
// the keys, the menu and the buttons.  Window thread only.
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class TBrowserFoto;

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
    // Waits for the file work still running (it is short; see Chiudi for the close).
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

    // Closing: no new work; what runs gets `limite` to end while the event loop goes on.
    void Chiudi(std::chrono::milliseconds limite);

signals:
    // Disponibile or InCorso may have changed.
    void StatoCambiato();
    // A line for the status bar.
    void Avviso(const QString& testo);

private:
    struct Ritorno;
    void Inizia(qint64 id);
    void Finisci(qint64 id);
    bool ChiediPassword();
    void RigaEliminata(qint64 id, const QString& foto, bool presente);
    void FileEliminati(qint64 id, const QString& foto, const QString& errore);
    void Ruotata(qint64 id, const QString& foto, const QString& errore);
    template <typename Lavoro, typename Fine>
    void SuDisco(Lavoro lavoro, Fine fine);
    TFotoDaMostrare Descrivi(const QString& foto) const;

    TBrowserFoto& FBrowser;
    QWidget* FFinestra;
    QString FPassword;
    QSet<qint64> FInCorso;   // photos (by row id) with an action out
    QVariant FRigaVista;     // the row the open photo window shows
    std::optional<qint64> FInRichiesta; // the photo whose delete password is being asked
    bool FChiusa = false;
    std::function<void()> FDopoRiga;
    std::shared_ptr<Ritorno> FRitorno;
    // Left running (never joined) when the close's share of time ran out: a turn of a huge
    // photo must not hold the process; the file it writes is replaced whole or not at all.
    std::unique_ptr<QThreadPool> FPool;
};
