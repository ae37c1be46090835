#pragma once
// The application object: an error that escapes an event handler is shown in the general error
// box and the program goes on.
#include <QApplication>

class ZsvApplication : public QApplication {
    Q_OBJECT
public:
    ZsvApplication(int& argc, char** argv);
    // The program's name; the captions stay exactly the windows' own.
    static void ImpostaNome();
    bool notify(QObject* receiver, QEvent* event) override;
};
