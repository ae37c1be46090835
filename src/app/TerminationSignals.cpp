#include "app/TerminationSignals.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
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

// The exit code of a start-up that did not succeed.
constexpr int kUscitaAvvio = 0;
} // namespace

void TerminationSignals::BloccaSegnali() {
    const sigset_t set = segnali();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals() {
    const sigset_t set = segnali();
    FFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    FStop = ::eventfd(0, EFD_CLOEXEC);
    if (FFd < 0 || FStop < 0)
        return;
    FThread = std::thread([this] { Attendi(); });
}

TerminationSignals::~TerminationSignals() {
    Chiudi();
    if (FThread.joinable()) {
        const uint64_t uno = 1;
        [[maybe_unused]] const ssize_t n = ::write(FStop, &uno, sizeof uno);
        FThread.join();
    }
    if (FFd >= 0)
        ::close(FFd);
    if (FStop >= 0)
        ::close(FStop);
}

void TerminationSignals::AffidaFinestra(QWidget* window) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FFinestra = window;
    FFase = Fase::Finestra;
}

void TerminationSignals::Chiudi() {
    const std::lock_guard<std::mutex> lock(FMutex);
    FFinestra = nullptr;
    FFase = Fase::Fine;
}

void TerminationSignals::Attendi() {
    for (;;) {
        pollfd fds[2] = {{FFd, POLLIN, 0}, {FStop, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue; // EINTR
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            if (::read(FFd, &info, sizeof info) == sizeof info)
                Segnale();
        }
    }
}

void TerminationSignals::Segnale() {
    const std::lock_guard<std::mutex> lock(FMutex);
    switch (FFase) {
    case Fase::Avvio:
        // Nothing is stored yet and nothing must be: the main thread may be blocked in a
        // connection attempt or a modal box, so end here.
        std::fflush(stderr);
        ::_exit(kUscitaAvvio);
    case Fase::Finestra:
        // Dropped by Qt if the window is gone by the time the main thread gets to it.
        QMetaObject::invokeMethod(
            FFinestra,
            [w = FFinestra] {
                w->close();
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
        break;
    case Fase::Fine:
        break;
    }
}
