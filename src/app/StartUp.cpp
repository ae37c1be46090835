#include "app/StartUp.h"

#include "app/FormMain.h"
#include "app/TerminationSignals.h"
#include "platform/Error.h"
#include "platform/LockDirectory.h"
#include "ui/DataModuleMedia.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Lingua.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {
// The window is handed to the signals for the time of the event loop only.
class FinestraAffidata {
public:
    FinestraAffidata(TerminationSignals* segnali, QWidget* window) : segnali_(segnali) {
        if (segnali_)
            segnali_->AffidaFinestra(window);
    }
    ~FinestraAffidata() {
        if (segnali_)
            segnali_->Chiudi();
    }
    FinestraAffidata(const FinestraAffidata&) = delete;
    FinestraAffidata& operator=(const FinestraAffidata&) = delete;

private:
    TerminationSignals* segnali_;
};
} // namespace

int EseguiViewer(const QStringList& arguments, TerminationSignals* terminazione) {
    // Before the first call into the database client, which reads it once.
    fb::LockDirectory::prepare();
    zsv::InstallaTraduzioniQt();
    zsv::RegistraFontTahoma();
    QApplication::setFont(zsv::Tahoma(13));
    TDataModuleMedia media;
    TFormMain form(arguments);
    try {
        form.CheckInit();
    } catch (const std::exception& e) {
        const QString testo = QStringLiteral("Esecuzione non consentita:\r\n") + zsv::messageOf(e);
        // A console convention as well: the same text on standard error.
        std::fprintf(stderr, "%s\n", testo.toLocal8Bit().constData());
        std::fflush(stderr);
        zsv::Dialogs::Instance().Message(nullptr, zsv::BoxKind::Error, testo);
        return 0;
    }
    const FinestraAffidata affidata(terminazione, &form);
    form.show();
    QApplication::exec();
    return form.ExitCode();
}
