#pragma once
// The calling program's answer: the chosen photo written into its request, on the archive's
// worker.  The window does not wait: Scritta or Fallita come back, and each tells the truth.
// Scritta: the choice is committed.  Fallita: it is known never to commit.  A server that
// stays silent for the worker's silence time has the write cancelled: its statement is
// cancelled (or its connection closed under it when the server does not take the cancel), and
// only once the write has really ended does its outcome come, as a failure with the silence's
// text when nothing was written, or as Scritta when the write was done first.  A write whose
// commit went out without an answer is read back before anything is said, again and again
// while the archive does not answer.  Window thread only.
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
    void Silenzio();
    void Fallisci(const QString& messaggio);
    void Verifica(int idChiamata, int idFoto, const QString& messaggio);

    zsv::ArchiveWorker& FWorker;
    bool FInCorso = false;
    bool FAnnullata = false; // cancelled for the server's silence
    quint64 FGenerazione = 0;
};
