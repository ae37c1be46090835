#include "app/StartUp.h"
#include "app/TerminationSignals.h"
#include "app/ZsvApplication.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    TerminationSignals::BloccaSegnali();
    int codice = 0;
    {
        TerminationSignals terminazione;
        ZsvApplication app(argc, argv);
        codice = EseguiViewer(app.arguments().mid(1), &terminazione);
    }
    // Our attachments are closed by now.  A thread let go at close (stuck on a server that does
    // not answer) would still hold the client library's own shutdown at exit for as long as the
    // network does, so the process ends here.
    std::fflush(nullptr);
    std::_Exit(codice);
}
