#pragma once
// A small label over the photo: where the photo stands in the page ("7 / 24") and how large it
// is shown ("35%").  It appears when either changes and fades after a moment, unless a note is
// held on it (the paused slideshow).  It never takes the mouse, so zoom and panning go on below
// it.  Sits in a corner of its parent; window thread only.
#include <QString>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace zsv::viewer {

class ViewIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ViewIndicator(QWidget* parent);

    // 1-based position among total; 0 for either leaves the position out.
    void SetPosition(int position, int total);
    // Screen pixels per photo pixel, shown as a percentage; 0 or less leaves it out.
    void SetScale(double scale);
    // A note kept on screen (no fade) until it is set empty.
    void SetNote(const QString& note);
    QString Text() const;

    // Shows the indicator at full strength and starts the count to its fade.
    void Flash();
    // How long it stays before fading, and how long the fade takes.
    void SetTimes(int holdMs, int fadeMs);
    double Opacity() const { return FOpacity; }

    static QString PositionText(int position, int total);
    static QString ScaleText(double scale);

signals:
    // Faded out and hidden.
    void Faded();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();
    void Changed();

    int FPosition = 0;
    int FTotal = 0;
    double FScale = 0;
    QString FNote;
    double FOpacity = 1.0;
    QTimer FHold;
    QVariantAnimation FFade;
};

} // namespace zsv::viewer
