#pragma once
// The notes window: the photo's notes, read-only, with a "Chiudi" button.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class TFormNote : public QDialog {
    Q_OBJECT
public:
    explicit TFormNote(QWidget* owner = nullptr);
    QString Note() const;
    void SetNote(const QString& note);

    QPlainTextEdit* MemoNote = nullptr;
    QWidget* PanelBottom = nullptr;
    QPushButton* ButtonChiudi = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
