#include "app/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {
sigset_t segnali() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}
} // namespace

void TerminationSignals::BloccaSegnali() {
    const sigset_t set = segnali();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(QWidget* window) {
    const sigset_t set = segnali();
    FFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (FFd < 0)
        return;
    FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this, window] {
        signalfd_siginfo info;
        while (::read(FFd, &info, sizeof info) == sizeof info) {
        }
        window->close();
        QCoreApplication::quit();
    });
}

TerminationSignals::~TerminationSignals() {
    delete FNotifier;
    if (FFd >= 0)
        ::close(FFd);
}
