#include "ui/Dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpacerItem>

namespace zsv {

namespace {
// Without a screen (the offscreen platform) nobody can answer a modal box: it would only hang.
bool senzaSchermo() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}
} // namespace

int Dialogs::LarghezzaPerTitolo(const QString& caption) {
    QFont font = QApplication::font();
    font.setBold(true);
    if (font.pixelSize() > 0)
        font.setPixelSize(font.pixelSize() * 6 / 5);
    else
        font.setPointSizeF(font.pointSizeF() * 1.2);
    // The frame's icon and buttons (menu, minimise, maximise, close) and the margins around.
    constexpr int kCornice = 5 * 24 + 2 * 16;
    return QFontMetrics(font).horizontalAdvance(caption) + kCornice;
}

std::unique_ptr<QMessageBox> Dialogs::CreaMessaggio(QWidget* parent, BoxKind kind,
                                                    const QString& text) {
    const QMessageBox::Icon icon = kind == BoxKind::Information ? QMessageBox::Information
                                   : kind == BoxKind::Warning   ? QMessageBox::Warning
                                                                : QMessageBox::Critical;
    const QString title = QApplication::applicationDisplayName();
    auto box = std::make_unique<QMessageBox>(icon, title, text, QMessageBox::Ok, parent);
    // A message box sizes itself to its text alone; a row of this width under it keeps the
    // caption whole.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(LarghezzaPerTitolo(title), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

void Dialogs::Message(QWidget* parent, BoxKind kind, const QString& text) {
    if (senzaSchermo())
        return;
    CreaMessaggio(parent, kind, text)->exec();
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
