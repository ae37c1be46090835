#pragma once
// The full-size photo viewer: one photo, or a list shown in turn every 2 seconds, with arrows
// that ask the main window for the previous or next photo.  Modal; main thread only.
#include <QDialog>
#include <QStringList>
#include <QTimer>

class QAction;
class QLabel;
class QToolButton;
class QPushButton;
class TImageArea;
class TQKSUser;
class TQKSTabX;

class TFormFoto : public QDialog {
    Q_OBJECT
public:
    explicit TFormFoto(QWidget* owner = nullptr);

    TQKSUser* QKSUser() const { return FQKSUser; }
    void SetQKSUser(TQKSUser* user) { FQKSUser = user; }
    TQKSTabX* QKSTabX() const { return FQKSTabX; }
    void SetQKSTabX(TQKSTabX* store) { FQKSTabX = store; }

    // Throws when the file cannot be read as a picture; what was shown before stays.
    void LoadImmagine(const QString& ANomeFile);
    // The list stays the caller's and must outlive the window.
    void LoadImmagini(const QStringList* AFiles);
    // Applies the stored size state, then shows the window modally.
    int ShowModal();
    int LeggiRidimensionamento();
    void ImpostaRidimensionamento(qint16 stato);

    void ImageArrowLeftClick();
    void ImageArrowRightClick();
    void TimerSkipTimer();
    void ActionIngrandisciExecute();
    void ActionRiduciExecute();
    void ButtonChiudiClick();

    // The most a picture can be shown at on this screen: decoding stops there.
    static QSize DimensioneMassima();

    TImageArea* Image = nullptr;
    QLabel* ImageArrowLeft = nullptr;
    QLabel* ImageArrowRight = nullptr;
    QWidget* PanelBottom = nullptr;
    QWidget* PanelPulsanti = nullptr;
    QToolButton* ButtonRidimensionamento = nullptr;
    QPushButton* ButtonChiudi = nullptr;
    QAction* ActionIngrandisci = nullptr;
    QAction* ActionRiduci = nullptr;
    QTimer TimerSkip;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Invia(quint16 valore);

    TQKSUser* FQKSUser = nullptr;
    TQKSTabX* FQKSTabX = nullptr;
    const QStringList* FFiles = nullptr;
    int FIdxImmagine = 0;
};
