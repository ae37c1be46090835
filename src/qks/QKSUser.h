#pragma once
// The user the program runs for: the user-database connection, the user's UTENTI row and the
// per-company parameters in TABXELVAMO, rendered into UTENTI.XELVAMO after every change.
// Main thread only; owned by its QObject parent.
#include "platform/FbDatabase.h"

#include <QObject>
#include <QString>

struct TDBConnectionInfo;

class TQKSUser : public QObject {
    Q_OBJECT
public:
    explicit TQKSUser(QObject* AOwner = nullptr);
    ~TQKSUser() override;

    void ConnettiDB();
    void ConnettiDB(const QString& FileName);
    void ConnettiDB(const TDBConnectionInfo& DBConnectionInfo);

    void SetCodiceUtente(int Valore);
    void CheckPassword(const QString& Valore) const;
    QString GetParamXelvamo(const QString& Nome);
    void SetParamXelvamo(const QString& ANome, const QString& AValore);
    void BeginUpdate();
    void EndUpdate();
    void ScritturaHandleDiApertura(int IdFinestra, quint32 Handle);
    void CheckUtenteDitta(int AUtente, const QString& ADitta);

    int CodiceUtente() const { return FCodiceUtente; }
    const QString& NomeUtente() const { return FNomeUtente; }
    const QString& DittaUtente() const { return FDittaUtente; }
    void SetDittaUtente(const QString& value) { FDittaUtente = value; }
    fb::Database& DBUser() { return FDBUser; }
    const QString& Info2() const { return FInfo2; }
    qint16 ProfiloSicurezza() const { return FProfiloSicurezza; }

private:
    void RicostruisciXelvamo();

    int FCodiceUtente = 0;
    QString FNomeUtente;
    QString FDittaUtente;
    QString FPasswordUtente;
    fb::Database FDBUser;
    bool FUpdating = false;
    QString FInfo2;
    qint16 FProfiloSicurezza = 0;
};
