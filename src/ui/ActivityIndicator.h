#pragma once
// A large wait indicator: a rotating sector, animated while Animate is on.
#include <QTimer>
#include <QWidget>

class TActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TActivityIndicator(QWidget* parent = nullptr);
    void SetAnimate(bool on);
    bool Animate() const { return FTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer FTimer;
    int FPasso = 0;
};
