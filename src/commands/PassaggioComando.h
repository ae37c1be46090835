#pragma once
// The hand-over of a command from the command thread to the window: the thread posts the
// command and waits on its outcome; the window carries it out when its loop comes to it and
// settles the outcome (at once, or when its page is on screen).  Neither waits on the other:
// closing settles the outcome still out as failed and every later one at once, so that the
// command thread never waits on a window that is going.  Any thread.
#include "commands/EsitoComando.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class TPassaggioComando {
public:
    // Command thread: the outcome the next command settles; already failed when closed.
    std::shared_ptr<TEsitoComando> Apri();
    // Window thread: the outcome still out fails with `motivo`, and so does every later one.
    void Chiudi(const QString& motivo);

private:
    std::mutex FMutex;
    std::weak_ptr<TEsitoComando> FAperto;
    std::optional<QString> FChiuso;
};
