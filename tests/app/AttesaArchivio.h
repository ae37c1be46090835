#pragma once
// Waits, on the event loop, until the main window's archive worker has answered every request
// it was sent and the photo actions have no file work out (their outcomes are on screen then).
#include "app/FormMain.h"
#include "browser/AzioniFoto.h"
#include "browser/BrowserFoto.h"
#include "platform/ArchiveWorker.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

inline bool attendiArchivio(TFormMain& form) {
    zsv::ArchiveWorker* worker = form.Browser()->Worker();
    TAzioniFoto* azioni = form.Azioni();
    const auto occupato = [&] { return (worker && worker->Busy()) || (azioni && azioni->InCorso()); };
    QElapsedTimer tempo;
    tempo.start();
    while (occupato()) {
        if (tempo.elapsed() > 30000)
            return false;
        // A worker's answer or an action's outcome, whichever comes: both arrive as events.
        if (worker && worker->Busy()) {
            QSignalSpy spy(worker, &zsv::ArchiveWorker::BusyChanged);
            spy.wait(200);
        } else {
            QSignalSpy spy(azioni, &TAzioniFoto::StatoCambiato);
            spy.wait(200);
        }
    }
    return true;
}

inline bool attendiArchivio(const std::unique_ptr<TFormMain>& form) {
    return attendiArchivio(*form);
}
