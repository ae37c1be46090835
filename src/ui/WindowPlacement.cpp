#include "ui/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace zsv {

namespace {

// Watches one window until its frame is known, then runs what waits for it.
class AttesaCornice : public QObject {
public:
    static constexpr const char* kNome = "zsv_AttesaCornice";

    explicit AttesaCornice(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QLatin1String(kNome));
        window->installEventFilter(this);
        // Some managers give the frame without moving or resizing the window: look again for a
        // while after each showing.
        poll_.setInterval(20);
        connect(&poll_, &QTimer::timeout, this, [this] {
            if (++tentativi_ > 100)
                poll_.stop();
            verifica();
        });
        // Made while the window is being shown: its Show event has gone by already.
        if (window->isVisible())
            poll_.start();
    }

    void aggiungi(std::function<void()> fn) { attese_.append(std::move(fn)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_) {
            switch (event->type()) {
            case QEvent::Show:
                tentativi_ = 0;
                poll_.start();
                [[fallthrough]];
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Expose:
            case QEvent::WindowStateChange:
                // Not from inside the event: the frame is read afresh once it is delivered.
                QTimer::singleShot(0, this, [this] { verifica(); });
                break;
            case QEvent::Hide:
                poll_.stop();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void verifica() {
        if (!window_ || !window_->isVisible() || !Cornice(window_))
            return;
        poll_.stop();
        setObjectName(QString()); // what comes now waits for a new watcher
        window_->removeEventFilter(this);
        const auto attese = std::move(attese_);
        attese_.clear();
        deleteLater();
        for (const auto& fn : attese)
            fn();
    }

    QPointer<QWidget> window_;
    QList<std::function<void()>> attese_;
    QTimer poll_;
    int tentativi_ = 0;
};

} // namespace

std::optional<QMargins> Cornice(const QWidget* window) {
    const QRect dentro = window->geometry();
    const QRect fuori = window->frameGeometry();
    if (dentro == fuori)
        return std::nullopt;
    return QMargins(dentro.left() - fuori.left(), dentro.top() - fuori.top(),
                    fuori.right() - dentro.right(), fuori.bottom() - dentro.bottom());
}

void QuandoCorniceNota(QWidget* window, std::function<void()> fn) {
    if (window->isVisible() && Cornice(window)) {
        fn();
        return;
    }
    // Found by name: the class has no meta-object of its own to be found by.
    auto* attesa = static_cast<AttesaCornice*>(window->findChild<QObject*>(
        QLatin1String(AttesaCornice::kNome), Qt::FindDirectChildrenOnly));
    if (!attesa)
        attesa = new AttesaCornice(window);
    attesa->aggiungi(std::move(fn));
}

namespace {
void centra(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect fuori = window->frameGeometry();
    fuori.moveCenter(screen->availableGeometry().center());
    window->move(fuori.topLeft());
}
} // namespace

void CentraSulDesktop(QWidget* window) {
    centra(window);
    QPointer<QWidget> w(window);
    QuandoCorniceNota(window, [w] {
        if (w && !(w->windowState() &
                   (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
            centra(w);
    });
}

} // namespace zsv
