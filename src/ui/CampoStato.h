#pragma once
// A field of the status line.  It is as wide as designed, and wider when its text needs it and
// the line has room; it never gets narrower than the longest of the texts it is known to show,
// so those always fit whole at the window's design size.  A text beyond the room it gets (an
// error's own words, say) is cut with an ellipsis and shown whole as the field's tool tip.
// Window thread only.
#include <QLabel>
#include <QStringList>

namespace zsv {

class CampoStato : public QLabel {
    Q_OBJECT
public:
    CampoStato(int larghezzaProgetto, QWidget* parent = nullptr);

    // The texts the field shows at most (with their longest numbers): its least width.
    void ImpostaTestiNoti(const QStringList& testi);
    int LarghezzaMinima() const;
    // The width a text takes in the field, margins included.
    int LarghezzaPer(const QString& testo) const;
    // Whether the text shown is cut for want of room.
    bool Tagliato() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int FProgetto;
    QStringList FTestiNoti;
};

} // namespace zsv
