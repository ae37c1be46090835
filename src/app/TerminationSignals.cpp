#include "app/TerminationSignals.h"

#include "app/FormMain.h"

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
    FSveglia = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FFd < 0 || FStop < 0 || FSveglia < 0)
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
    if (FSveglia >= 0)
        ::close(FSveglia);
}

void TerminationSignals::AffidaFinestra(QWidget* window) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FFinestra = window;
    FFase = Fase::Finestra;
}

void TerminationSignals::Chiudi() {
    int codice = 0;
    if (auto* form = qobject_cast<TFormMain*>(FFinestra))
        codice = form->ExitCode();
    const std::lock_guard<std::mutex> lock(FMutex);
    FFinestra = nullptr;
    if (FFase == Fase::Avvio)
        return;
    FFase = Fase::Fine;
    Scadenza(Orologio::now() + kLimiteFine, codice);
    // Wake the watcher so that it waits for the new limit.
    const uint64_t uno = 1;
    [[maybe_unused]] const ssize_t n = ::write(FSveglia, &uno, sizeof uno);
}

void TerminationSignals::Scadenza(Orologio::time_point t, int codice) {
    // The earlier limit stands: a close that began with a signal keeps that signal's limit.
    if (!FScadenza || t < *FScadenza) {
        FScadenza = t;
        FCodice = codice;
    }
}

void TerminationSignals::Termina(int codice) {
    std::fflush(stderr);
    ::_exit(codice);
}

void TerminationSignals::Attendi() {
    for (;;) {
        int attesa = -1;
        {
            const std::lock_guard<std::mutex> lock(FMutex);
            if (FScadenza) {
                const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(
                    *FScadenza - Orologio::now());
                if (resto.count() <= 0)
                    Termina(FCodice);
                attesa = int(resto.count()) + 1;
            }
        }
        pollfd fds[3] = {{FFd, POLLIN, 0}, {FStop, POLLIN, 0}, {FSveglia, POLLIN, 0}};
        if (::poll(fds, 3, attesa) < 0)
            continue; // EINTR
        if (fds[1].revents)
            return;
        if (fds[2].revents & POLLIN) {
            uint64_t n;
            [[maybe_unused]] const ssize_t r = ::read(FSveglia, &n, sizeof n);
        }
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
        Termina(kUscitaAvvio);
    case Fase::Finestra:
        // Dropped by Qt if the window is gone by the time the main thread gets to it.
        QMetaObject::invokeMethod(
            FFinestra,
            [w = FFinestra] {
                w->close();
                QCoreApplication::quit();
            },
            Qt::QueuedConnection);
        FFase = Fase::Chiusura;
        Scadenza(Orologio::now() + kLimite, 0);
        break;
    case Fase::Chiusura:
        // Asked again: the user does not want to wait for the close.
        Termina(0);
    case Fase::Fine:
        Termina(FScadenza ? FCodice : 0);
    }
}
