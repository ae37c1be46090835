#include "ui/Dialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace zsv {

namespace {
// Without a screen (the offscreen platform) nobody can answer a modal box: it would only hang.
bool senzaSchermo() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}
} // namespace

void Dialogs::Message(QWidget* parent, BoxKind kind, const QString& text) {
    if (senzaSchermo())
        return;
    const QString title = QApplication::applicationDisplayName();
    switch (kind) {
    case BoxKind::Information:
        QMessageBox::information(parent, title, text);
        break;
    case BoxKind::Warning:
        QMessageBox::warning(parent, title, text);
        break;
    case BoxKind::Error:
        QMessageBox::critical(parent, title, text);
        break;
    }
}

std::optional<QString> Dialogs::Password(QWidget* parent, const QString& caption,
                                         const QString& prompt) {
    if (senzaSchermo())
        return std::nullopt;
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, caption, prompt, QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

Dialogs*& Dialogs::current() {
    static Dialogs defaults;
    static Dialogs* instance = &defaults;
    return instance;
}

Dialogs& Dialogs::Instance() {
    return *current();
}

Dialogs::Scoped::Scoped(Dialogs& replacement) : previous_(current()) {
    current() = &replacement;
}

Dialogs::Scoped::~Scoped() {
    current() = previous_;
}

} // namespace zsv
