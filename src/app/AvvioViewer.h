#pragma once
// What the viewer's start-up reads and opens, in the designed order: its parameters (command
// line and ParametriZolScan.ini), the user database and the user, the archive, the external
// call, the photo folder (where a delete cut short by the program's end is completed or undone
// first), the command channel's tables and the session, the settings store and the lookup
// configuration.  It owns the databases it opened.  Main thread only.
#include "app/Parametri.h"
#include "platform/FbDatabase.h"
#include "platform/TextCodec.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TQKSUser;
class TQKSTabX;
class TZolViewerCall;
class TDatiRicerca;

enum class TFonteParametri { fpCmd, fpIni };

class TAvvioViewer {
public:
    // Reads the parameters of the command line (the program's own name excluded) and of the
    // file; a key given twice is reported by Verifica.
    explicit TAvvioViewer(const QStringList& arguments);
    ~TAvvioViewer();
    TAvvioViewer(const TAvvioViewer&) = delete;
    TAvvioViewer& operator=(const TAvvioViewer&) = delete;

    static QString GetFileParametri();
    TFonteParametri GetFonteParametri() const;

    // Decides whether the viewer may run, throwing with the start-up text otherwise: the
    // parameters, the user, the archive, the external call, the photo folder, the channel's
    // tables and the session.
    void Verifica();
    // The settings store, on the archive.
    void ApriImpostazioni();
    // The lookup configuration.  Returns the search button's state when the configuration
    // names one (compiled: on; not compiled: off), nothing when it has none.
    std::optional<bool> CaricaDatiRicerca();

    const TParametri& CmdParams() const { return FCmdParams; }
    const std::optional<TParametri>& IniParams() const { return FIniParams; }
    zsv::Charset Charset() const { return FCharset; }
    int Utente() const { return FUtente; }
    const QString& Ditta() const { return FDitta; }
    const QString& ImagePath() const { return FImagePath; }
    int IdSessione() const { return FIdSessione; }
    QString GetTestoSessione() const;
    // The information box's text: the parameters, their source and the session.
    QString TestoInformazioni() const;
    const QString& PasswordEliminazione() const { return FPasswordEliminazione; }
    TQKSUser* QKSUser() const { return FQKSUser.get(); }
    TQKSTabX* QKSTabX() const { return FQKSTabX.get(); }
    fb::Database& Archivio() { return FArchivio; }
    // The call of another program, when the viewer was started for one.
    const TZolViewerCall* ZolViewerCall() const { return FZolViewerCall.get(); }
    const TDatiRicerca* DatiRicerca() const { return FDatiRicerca.get(); }
    // Why the lookup configuration was refused (empty when it was not).
    const QString& ErroreRicerca() const { return FErroreRicerca; }

private:
    void ConnettiUtente();
    void ConnettiArchivio();
    void ImpostaImagePath();
    void CompletaEliminazioni();

    // Declared in the order of opening: what uses a database goes before it.
    TParametri FCmdParams;
    std::optional<TParametri> FIniParams;
    QString FErroreParametri; // a key given twice
    zsv::Charset FCharset = zsv::Charset::Win1252;
    int FUtente = 0;
    QString FDitta;
    QString FImagePath;
    int FIdSessione = 0;
    QString FPasswordEliminazione;
    std::unique_ptr<TQKSUser> FQKSUser;
    fb::Database FArchivio;
    std::unique_ptr<TQKSTabX> FQKSTabX;
    std::unique_ptr<TZolViewerCall> FZolViewerCall;
    std::unique_ptr<TDatiRicerca> FDatiRicerca;
    QString FErroreRicerca;
};
