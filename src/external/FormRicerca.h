#pragma once
// The lookup window: searches the configured table by its search column as the user types and
// hands back the return column (with the prefix) of the chosen row.  Modal; main thread only.
#include <QDialog>
#include <QTimer>

#include <memory>

class QLineEdit;
class QPushButton;
class QTableView;
class TDatiRicerca;
class TLookupModel;

namespace fb {
class Database;
class Statement;
class Transaction;
} // namespace fb

class TFormRicerca : public QDialog {
    Q_OBJECT
public:
    explicit TFormRicerca(QWidget* owner = nullptr);
    ~TFormRicerca() override;

    void SetDatiRicerca(const TDatiRicerca* dati) { FDatiRicerca = dati; }
    void SetDBArchivio(fb::Database* db);
    // The search text the window opens with (the code already typed in the main window); the
    // grid then starts with the focus, so Enter hands back the first match.
    void SetTestoIniziale(const QString& testo);
    QString Ritorno() const;

    void EseguiRicerca();
    QStringList PreparaSQLRicerca() const;
    void RiavviaTimerRicerca();
    void ButtonRitornaClick();
    void ButtonAnnullaClick();
    bool HaRighe() const;
    int Ricerche() const { return FRicerche; }

    QLineEdit* EditRicerca = nullptr;
    QTableView* DBGrid = nullptr;
    QWidget* PanelBottom = nullptr;
    QPushButton* ButtonRitorna = nullptr;
    QPushButton* ButtonAnnulla = nullptr;
    QTimer TimerRicerca;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const TDatiRicerca* FDatiRicerca = nullptr;
    fb::Database* FDBArchivio = nullptr;
    std::unique_ptr<fb::Transaction> IBTransaction;
    std::unique_ptr<fb::Statement> IBQuery;
    TLookupModel* FModel = nullptr;
    int FRicerche = 0;
};
