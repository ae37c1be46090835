#pragma once
// Waits, on the event loop, until the main window's archive worker has answered every request
// it was sent (the answers are on screen then).
#include "app/FormMain.h"
#include "platform/ArchiveWorker.h"

#include <QSignalSpy>

#include <memory>

inline bool attendiArchivio(TFormMain& form) {
    zsv::ArchiveWorker* worker = form.Worker();
    if (!worker)
        return true;
    QSignalSpy spy(worker, &zsv::ArchiveWorker::BusyChanged);
    while (worker->Busy())
        if (!spy.wait(30000))
            return false;
    return true;
}

inline bool attendiArchivio(const std::unique_ptr<TFormMain>& form) {
    return attendiArchivio(*form);
}
