#pragma once
// The program's start-up sequence, from the application object to the end of the event loop.
#include <QStringList>

// Runs the viewer with these arguments (the program's own name excluded) on an application
// object that exists already; returns the process exit code.
int EseguiViewer(const QStringList& arguments);
