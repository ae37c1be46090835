/*
 * Names the program when constructed and catches exceptions escaping event delivery. The
 * exception's text, or a generic text, goes to the error box, and the event counts as unhandled by
 * returning false.
 */
#include "app/ZsvApplication.h"

#include "platform/Error.h"
#include "ui/Dialogs.h"

ZsvApplication::ZsvApplication(int& argc, char** argv) : QApplication(argc, argv) {
    ImpostaNome();
}

void ZsvApplication::ImpostaNome() {
    setApplicationName(QStringLiteral("ZolScanViewer"));
    // No display name: the window system would append it to every caption.
}

bool ZsvApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        zsv::Dialogs::Instance().Message(nullptr, zsv::BoxKind::Error, zsv::messageOf(e));
    } catch (...) {
        zsv::Dialogs::Instance().Message(nullptr, zsv::BoxKind::Error, QStringLiteral("Errore imprevisto"));
    }
    return false;
}
