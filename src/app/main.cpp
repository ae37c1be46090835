#include "app/StartUp.h"
#include "app/TerminationSignals.h"
#include "app/ZsvApplication.h"

#include <QStringList>

int main(int argc, char** argv) {
    TerminationSignals::BloccaSegnali();
    TerminationSignals terminazione;
    ZsvApplication app(argc, argv);
    return EseguiViewer(app.arguments().mid(1), &terminazione);
}
