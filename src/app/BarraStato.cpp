/*
 * Drives the status bar's two existing labels and adds a thumbnail-progress label that it creates.
 * The first panel shows the current photo unless Silenzio has set the archive-silence flag, which
 * holds the panel on the silence notice. The second panel shows the last command line. While
 * Canale reports the channel down, new lines are parked in FTestoPrimaDelGuasto and put back when
 * the channel returns. Thumbnail progress goes through a single-shot timer, so short work never
 * flashes the label.
 */
#include "app/BarraStato.h"

#include "platform/ArchiveWorker.h"

#include <QLabel>
#include <QStatusBar>
#include <QTime>
#include <QTimer>

namespace {
// The thumbnail count appears only when the page's thumbnails take longer than this.
constexpr int kRitardoAvanzamentoMs = 300;
} // namespace

const QString TBarraStato::kCanaleNonDisponibile =
    QStringLiteral("Canale comandi non disponibile: riconnessione in corso");
// Silenzio compares the first panel's text with this to know whether the silence notice is still
// showing.
const QString TBarraStato::kArchivioNonRisponde = zsv::ArchiveWorker::TestoSilenzio();

TBarraStato::TBarraStato(QStatusBar* barra, QLabel* panel0, QLabel* panel1, QObject* parent)
    : QObject(parent), FPanel0(panel0), FPanel1(panel1), FMiniature(new QLabel(barra)),
      FRitardo(new QTimer(this)) {
    FMiniature->setVisible(false);
    barra->addWidget(FMiniature);
    FRitardo->setSingleShot(true);
    FRitardo->setInterval(kRitardoAvanzamentoMs);
    connect(FRitardo, &QTimer::timeout, this, [this] { FMiniature->setVisible(true); });
}

void TBarraStato::FotoCorrente(int numero) {
    // While silent the number is dropped, not stored; Silenzio(false, n) draws it again.
    if (!FSilenzio)
        FPanel0->setText(numero > 0 ? QStringLiteral("Foto corrente: %1").arg(numero) : QString());
}

void TBarraStato::Silenzio(bool silenzio, int numero) {
    FSilenzio = silenzio;
    if (silenzio)
        FPanel0->setText(kArchivioNonRisponde);
    else if (FPanel0->text() == kArchivioNonRisponde)
        FotoCorrente(numero);
}

void TBarraStato::Avviso(const QString& testo) {
    FPanel0->setText(testo);
}

void TBarraStato::Pulisci() {
    FPanel0->clear();
}

void TBarraStato::Comando(const QString& descrizione) {
    Accantonato(QStringLiteral("Ultimo comando ricevuto: %1 (%2)")
                    .arg(descrizione, QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
}

void TBarraStato::Accantonato(const QString& riga) {
    // While the channel is down the line only replaces the parked text, so Canale(true) shows the
    // newest command rather than the one from before the outage.
    if (FCanaleGiu)
        FTestoPrimaDelGuasto = riga;
    else
        FPanel1->setText(riga);
}

void TBarraStato::Canale(bool disponibile) {
    // The same panel as the last command: the notice covers it while the channel is down and
    // gives it back afterwards.
    if (!disponibile) {
        // Saving only on the first down report keeps a repeated report from parking the channel
        // notice itself.
        if (!FCanaleGiu)
            FTestoPrimaDelGuasto = FPanel1->text();
        FCanaleGiu = true;
        FPanel1->setText(kCanaleNonDisponibile);
    } else if (FCanaleGiu) {
        FCanaleGiu = false;
        FPanel1->setText(FTestoPrimaDelGuasto);
    }
}

void TBarraStato::AvanzamentoMiniature(int completate, int richieste) {
    // Nothing requested, or all done (e.g. 5/5), stops the pending delay and hides and clears the
    // label, so the next page starts from scratch.
    if (richieste == 0 || completate >= richieste) {
        FRitardo->stop();
        FMiniature->setVisible(false);
        FMiniature->clear();
        return;
    }
    FMiniature->setText(QStringLiteral("Miniature: %1/%2").arg(completate).arg(richieste));
    // Starting only when hidden and idle measures the delay from the first update, not from each
    // one: 2/10 then 3/10 within 300 ms shows 3/10 at the 300 ms mark.
    if (!FMiniature->isVisible() && !FRitardo->isActive())
        FRitardo->start();
}
