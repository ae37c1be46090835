#pragma once
// The calling program's answer: the chosen photo written into its request, on the archive's
// worker.  The window does not wait: Scritta or Fallita come back.  A server that stays silent
// for the worker's silence time fails the write at once with that text (the write is
// cancelled; the user may try again or cancel).  Window thread only.
#include <QObject>
#include <QString>

namespace zsv {
class ArchiveWorker;
}

class TSceltaFoto : public QObject {
    Q_OBJECT
public:
    TSceltaFoto(zsv::ArchiveWorker& worker, QObject* parent = nullptr);
    ~TSceltaFoto() override;

    void Scrivi(int idChiamata, int idFoto);
    bool InCorso() const { return FInCorso; }

signals:
    void Scritta();
    // The message of the designed failure box.
    void Fallita(const QString& messaggio);

private:
    void Fine();
    void Silenzio();

    zsv::ArchiveWorker& FWorker;
    bool FInCorso = false;
};
