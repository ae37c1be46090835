#pragma once
// The lookup window: searches the configured table by its search column as the user types and
// hands back the return column (with the prefix) of the chosen row.  The statement runs on the
// archive worker: the window answers while it runs, and a newer text replaces the search still
// out.  Modal; main thread only.
#include <QDialog>
#include <QTimer>

#include <QList>
#include <QStringList>
#include <QVariant>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TDatiRicerca;
class TLookupModel;
class TLookupSearch;

namespace zsv {
class ArchiveWorker;
}

class TFormRicerca : public QDialog {
    Q_OBJECT
public:
    explicit TFormRicerca(QWidget* owner = nullptr);
    ~TFormRicerca() override;

    void SetDatiRicerca(const TDatiRicerca* dati) { FDatiRicerca = dati; }
    // The worker the search runs on (the main window's).
    void SetArchivio(zsv::ArchiveWorker* worker);
    // The search text the window opens with (the code already typed in the main window); the
    // grid then starts with the focus, so Enter hands back the first match.
    void SetTestoIniziale(const QString& testo);
    // What the window opens with for the code in the main window's code field: that code less
    // the return prefix it starts with (the search column holds values without it).  Whether the
    // search column holds codes at all is told by the first search: when the opening text finds
    // nothing (a search column of descriptions), the window goes back to the designed opening,
    // an empty text and the whole list.
    static QString TestoIniziale(const TDatiRicerca& dati, const QString& codice);
    QString Ritorno() const;

    void EseguiRicerca();
    QStringList PreparaSQLRicerca() const;
    void RiavviaTimerRicerca();
    void ButtonRitornaClick();
    void ButtonAnnullaClick();
    bool HaRighe() const;
    int Ricerche() const { return FRicerche; }
    // A search or a further block of rows is on its way.
    bool InCorso() const;

    QLineEdit* EditRicerca = nullptr;
    QTableView* DBGrid = nullptr;
    QWidget* PanelBottom = nullptr;
    QPushButton* ButtonRitorna = nullptr;
    QPushButton* ButtonAnnulla = nullptr;
    QLabel* LabelStato = nullptr;
    QTimer TimerRicerca;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A choice made while the rows were being replaced waits for the new ones.
    enum class Scelta { Nessuna, SeRighe, Sempre };
    void MostraRighe(const QStringList& colonne, const QList<QList<QVariant>>& righe, bool prime,
                     bool altre);
    void MostraErrore(const QString& messaggio);
    // The rows on screen are not yet those of the text typed.
    bool RigheSuperate() const;
    void Scegli(Scelta scelta);

    const TDatiRicerca* FDatiRicerca = nullptr;
    TLookupSearch* FRicerca = nullptr;
    TLookupModel* FModel = nullptr;
    int FRicerche = 0;
    Scelta FSceltaInAttesa = Scelta::Nessuna;
    // Opened on a code whose first search has not answered yet.
    bool FApertoSuCodice = false;
};
