#pragma once
// The photo browser: what the main window shows of the archive and where it stands.  It owns
// the filter, the page and the page size as values, the page buffer with the grid's model and
// its one selection model (the current row), the pager on the archive's worker, the page list,
// the thumbnail requests, the typing delay, and the browser's statements and stored settings.
// The window binds its widgets to it: it asks through the methods below and shows what the
// signals announce; it never reads its own widgets back.  Window thread only.
#include "browser/PhotoPager.h"
#include "platform/PageBuffer.h"
#include "platform/TextCodec.h"
#include "qks/Filtro.h"

#include <QObject>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

namespace zsv {
class EventWakeup;
}

class QItemSelectionModel;
class QTimer;
class TPagineModel;
class TPhotoGridModel;
class TQKSTabX;
class TThumbnailLoader;

namespace fb {
class Database;
}

// The settings of the browser and of the photo window stored per user, as read at start-up.
struct TImpostazioniBrowser {
    QString SceltaFotoPerPagina;   // "24", "48", "72", "Pers." or empty
    QString FotoPersonalizzate;    // the custom size's text
    int Ridimensionamento = 0;     // the photo window's size: 1 maximised, 2 normal, 0 unknown
};

class TBrowserFoto : public QObject {
    Q_OBJECT
public:
    static const QString kPers;
    static constexpr int kFotoPerPaginaPredefinite = 24;
    static constexpr int kRitardoFiltroMs = 500;

    explicit TBrowserFoto(QObject* parent = nullptr);
    ~TBrowserFoto() override;

    // Start-up, before the window shows, in the designed order (BrowserFotoArchivio.cpp; the
    // order itself is TFormMain::CheckInit's).
    // The worker gets an attachment of its own with the archive's settings.
    void Collega(const fb::Database& archivio, const QString& imagePath);
    // The page buffer's columns, from the archive's photo table (on the calling thread).
    void PreparaTabellaFoto(fb::Database& archivio);
    // The photo table's changes watched (its trigger made where missing and checked, on the
    // worker; its event listened to on a thread of its own, only when the trigger is verified):
    // while they are, a page change needs no new list of the filter's rows unless the table
    // changed.  SorveglianzaVerificata tells how the check ended.
    void SorvegliaArchivio();
    // On the worker; the answers come as Classificazioni and LimitiFiltri.
    void CaricaClassificazioni();
    void LeggiLimitiFiltri();
    // The stored choices of this user (on the calling thread, at start-up).
    void LeggiImpostazioni(TQKSTabX& store, int utente);
    const TImpostazioniBrowser& Impostazioni() const { return FImpostazioni; }
    // Stores the page-size choices on an attachment of their own to `archivio` (closing: a
    // server that does not answer holds it at most `limite`); throws as the settings store.
    void SalvaImpostazioni(const QString& archivio, zsv::Charset charset,
                           std::chrono::milliseconds limite) const;
    // Stores the photo window's size on the worker; the value read at start-up follows at once.
    void SalvaRidimensionamento(qint16 stato);

    // The filter.
    const TFiltro& Filtro() const { return FFiltro; }
    bool FiltroAttivo() const { return FFiltro.HasValues(); }
    // A filter set by the program (a command, a calling program, the lookup): announced with
    // FiltroCambiato, not read yet.
    void ImpostaFiltro(const TFiltro& filtro);
    // The fields' texts, as they stand (not read yet).
    void ImpostaCodice(const QString& testo) { FFiltro.CodiceItem = testo; }
    void ImpostaTitolo(const QString& testo) { FFiltro.Titolo = testo; }
    void ImpostaClassificazione(const QString& testo) { FFiltro.Classificazione = testo; }
    // The user typed: the filter is read once the typing pauses.
    void ModificaCodice(const QString& testo);
    void ModificaTitolo(const QString& testo);
    // The user chose a classification: read at once.
    void ScegliClassificazione(const QString& testo);
    // The filter from its first page, now.
    void ApplicaFiltro();
    bool RitardoFiltroAttivo() const;

    // Page and page size.
    int Pagina() const;         // the page on screen (0: none)
    int Pagine() const;         // of the filter on screen
    int Conta() const;          // rows of the filter on screen
    int FotoPerPagina() const { return FFotoPerPagina; }
    // The page size's widgets changed (not read yet).
    void ImpostaSceltaFotoPerPagina(const QString& scelta);
    void ImpostaFotoPersonalizzate(const QString& testo);
    // A page of the filter on screen.
    void VaiAPagina(int pagina, zsv::PageCursor cursore = {});
    // Page 1 again with the size now chosen.
    void CaricaPrimaPagina();
    // The filter read anew (its count and the page asked for, or the page on screen).
    void Aggiorna(zsv::PageCursor cursore = {});
    void AggiornaPagina(int pagina, zsv::PageCursor cursore = {});
    // The page on screen read again (its rows changed, the list of the filter did not).
    void RileggiPagina(zsv::PageCursor cursore);
    // A row deleted by this viewer: it leaves the filter's list, and the page is read again
    // with `cursore` current.
    void TogliRiga(qint64 id, zsv::PageCursor cursore);
    // Page Up on the first row, Page Down on the last: the page before or after.
    bool PaginaPrecedente();
    bool PaginaSuccessiva();
    bool Caricamento() const;
    // The request a page is being read for (each request takes the next number).
    quint64 UltimaRichiesta() const { return FRichiesta; }
    TPagineModel* ModelloPagine() const { return FPagine; }

    // Rows.
    zsv::PageBuffer& Righe() { return FDMemTable; }
    const zsv::PageBuffer& Righe() const { return FDMemTable; }
    TPhotoGridModel* Modello() const { return FGridModel; }
    QItemSelectionModel* Selezione() const { return FSelezione; }
    bool HaRiga() const;
    // A row the user sees as it is: there is one and no page is replacing it.
    bool RigaVisibile() const;
    QVariant IdCorrente() const;
    QString FotoDellaRiga(int row) const;
    QString FotoCorrente() const;
    QString GetFileFoto(const QString& cartella, const QString& nome) const;
    const QString& ImagePath() const { return FImagePath; }

    // Thumbnails: the rows the grid shows, asked first.
    TThumbnailLoader* Miniature() const { return FMiniature; }
    void ImpostaRigheVisibili(std::function<QList<int>()> righe) { FRigheVisibili = std::move(righe); }
    // A photo changed on disk: its thumbnail is made again.
    void DimenticaMiniatura(const QString& foto);

    // The archive's thread.
    zsv::ArchiveWorker* Worker() const;
    zsv::PhotoPager* Pager() const { return FPager; }
    // Ends the archive's thread within `limite` (closing).
    void Ferma(std::chrono::milliseconds limite);

signals:
    // The filter was set by the program: the fields show it.
    void FiltroCambiato(const TFiltro& filtro);
    // The user typed into the filter: the old rows wait for the typing to pause.
    void AttesaFiltro(bool filtroAttivo);
    // A page is on screen: rows, count, page list and current row are those of the new page.
    void PaginaMostrata(quint64 richiesta);
    // A page could not be read: the page on screen stays (and the filter it is of).
    void CaricamentoFallito(quint64 richiesta, const QString& messaggio);
    void CaricamentoCambiato(bool inCorso);
    void RigaCorrenteCambiata(int row);
    void SilenzioServer(bool silenzio);
    // The photo table's trigger was checked: `affidabile` when it tells of every change and its
    // event is listened to; otherwise every page change reads the filter's list again.
    void SorveglianzaVerificata(bool affidabile);
    // A failure of the worker without an owner of its own.
    void Errore(const QString& messaggio);
    void Classificazioni(const QStringList& voci);
    // The length of the filter's columns (0: not limited).
    void LimitiFiltri(int codice, int titolo);
    void AvanzamentoMiniature(int completate, int richieste);

private:
    void Richiedi(bool rileggiFiltro, int pagina, zsv::PageCursor cursore);
    void Modifica();
    void MostraPagina(const zsv::PhotoPage& p);
    void Fallita(const QString& messaggio);
    void RichiediMiniature();
    void RichiediPaginaVicina(int generazione);
    void MiniatureVicine(const zsv::PhotoPage& p);
    void MiniaturaPronta(const QString& foto);
    void CalcolaFotoPerPagina();

    QString FImagePath;
    TFiltro FFiltro;        // the filter asked for
    TFiltro FFiltroMostrato; // the filter of the rows on screen
    int FFotoPerPagina = kFotoPerPaginaPredefinite;
    TImpostazioniBrowser FImpostazioni;
    quint64 FRichiesta = 0;
    int FUtente = 0;
    zsv::PageBuffer FDMemTable;
    zsv::PhotoPager* FPager = nullptr;
    TPhotoGridModel* FGridModel = nullptr;
    QItemSelectionModel* FSelezione = nullptr;
    TPagineModel* FPagine = nullptr;
    TThumbnailLoader* FMiniature = nullptr;
    QHash<QString, QList<int>> FRighePerFoto;
    std::function<QList<int>()> FRigheVisibili;
    QTimer* FTimerFiltro = nullptr;
    std::unique_ptr<zsv::EventWakeup> FSorveglianza;
    QString FNomeArchivio;
    zsv::Charset FCharset = zsv::Charset::Win1252;
};
