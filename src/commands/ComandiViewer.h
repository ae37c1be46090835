#pragma once
// Commands of the phone app: the COMANDIVIEWER row, the five command objects made from it and
// the bus message that carries one of them.
#include "platform/MessageManager.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace fb {
class Statement;
}

class TComandoAppObject {
public:
    virtual ~TComandoAppObject() = default;
    int IdComando() const { return FIdComando; }
    void SetIdComando(int id) { FIdComando = id; }

private:
    int FIdComando = 0;
};

class TComandoAppApriViewer : public TComandoAppObject {};
class TComandoAppRiduciViewer : public TComandoAppObject {};
class TComandoAppSettaItemSuViewer : public TComandoAppObject {
public:
    const QString& CodiceItem() const { return FCodiceItem; }
    void SetCodiceItem(const QString& codice) { FCodiceItem = codice; }

private:
    QString FCodiceItem;
};
class TComandoChiudiQrViewer : public TComandoAppObject {};
class TComandoRefreshViewer : public TComandoAppObject {};

// One fetched row.
class TComandiViewer {
public:
    // Fills the record from the statement's current row, by column name.
    void Assign(const fb::Statement& AFrom);
    // The command object for the row's COMANDO (exact, case-sensitive), or none.
    std::unique_ptr<TComandoAppObject> GetComandoApp() const;

    int Id = 0;
    QString CertificatoInviante;
    QDateTime DataOra;
    QString IdSessioneDestinazione;
    QString Comando;
    int EsecuzioneComandoAvvenuta = 0;
    QString CodiceItem;
    QString EstensioneCodice;
};

// The statement that marks the row of command `id` executed.
QString SqlMarcaComandoEseguito(int id);

// What the status bar calls the command ("Apri viewer", ...).
QString DescrizioneComando(const TComandoAppObject& comando);

// The bus message of the channel; it owns its command.
class TComandoAppMessage : public TMessageBase {
public:
    explicit TComandoAppMessage(std::unique_ptr<TComandoAppObject> value) : FValue(std::move(value)) {}
    TComandoAppObject* Value() const { return FValue.get(); }

private:
    std::unique_ptr<TComandoAppObject> FValue;
};
