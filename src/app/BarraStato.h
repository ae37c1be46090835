#pragma once
// The main window's status line: the current photo (or the archive's silence, or a notice of
// an action) in the first panel, the last phone command (covered by the channel's notice while
// it is down, and given back afterwards) in the second, and the thumbnails still being made
// when that lasts.  Main thread only.
#include <QObject>
#include <QString>

class QLabel;
class QStatusBar;
class QTimer;

class TBarraStato : public QObject {
    Q_OBJECT
public:
    static const QString kCanaleNonDisponibile;
    static const QString kArchivioNonRisponde;

    // The panels stay the window's (its designed fields); the thumbnails' count is added.
    TBarraStato(QStatusBar* barra, QLabel* panel0, QLabel* panel1, QObject* parent = nullptr);

    QLabel* Miniature() const { return FMiniature; }

    // The first panel: "Foto corrente: n" (nothing for 0), unless the archive is silent.
    void FotoCorrente(int numero);
    void Silenzio(bool silenzio, int numero);
    void Avviso(const QString& testo);
    void Pulisci();
    // The second panel.
    void Comando(const QString& descrizione);
    void Accantonato(const QString& riga);
    void Canale(bool disponibile);
    // The thumbnails made of those asked for: shown only when they take a while.
    void AvanzamentoMiniature(int completate, int richieste);

private:
    QLabel* FPanel0;
    QLabel* FPanel1;
    QLabel* FMiniature;
    QTimer* FRitardo;
    bool FSilenzio = false;
    bool FCanaleGiu = false;
    QString FTestoPrimaDelGuasto; // the second panel's text, while the channel is down
};
