#pragma once
// The program's start-up sequence, from the application object to the end of the event loop.
#include <QStringList>

class TerminationSignals;

// Runs the viewer with these arguments (the program's own name excluded) on an application
// object that exists already; returns the process exit code.  When given, the termination
// signals are handed the main window once it may run.
int EseguiViewer(const QStringList& arguments, TerminationSignals* terminazione = nullptr);
