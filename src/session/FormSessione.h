#pragma once
// The pairing window: the session text as caption and as a QR Code for the phone app to frame.
// Its owner keeps the object after it closes and replaces it at the next showing.
#include <QDialog>
#include <QIcon>
#include <QImage>

class QLabel;
class QPushButton;
class QWidget;

class TFormSessione : public QDialog {
    Q_OBJECT
public:
    // The icon is the shared image list's, which this unit cannot reach.
    explicit TFormSessione(QWidget* owner = nullptr, const QIcon& icon = QIcon());
    ~TFormSessione() override;

    // Caption := text; Image shows the text's QR Code.
    void DrawQrCode(const QString& AText);

    // The picture Image shows, and where Image draws it (in Image's coordinates).
    QImage Picture() const;
    QRect PictureRect() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class PictureBox;

    QLabel* LabelHint = nullptr;
    PictureBox* Image = nullptr;
    QWidget* PanelBottom = nullptr;
    QPushButton* ButtonChiudi = nullptr;
};
