#pragma once
// SIGTERM and SIGINT close the main window as its close box would (settings stored, command
// thread stopped), then end the program.  The signals are blocked in every thread from the
// start of main() and read through a signalfd in the event loop, so that they never interrupt
// the database engine's own threads.
#include <QObject>

class QSocketNotifier;
class QWidget;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Blocks the signals for the calling thread and every thread it starts afterwards: call it
    // first thing in main().
    static void BloccaSegnali();

    explicit TerminationSignals(QWidget* window);
    ~TerminationSignals() override;

private:
    int FFd = -1;
    QSocketNotifier* FNotifier = nullptr;
};
