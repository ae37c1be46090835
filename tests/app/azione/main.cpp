// One photo action in a process of its own, done as the viewer does it, for the tests that end
// it at a random moment (SIGKILL) and then check what the next start makes of it.
//   zsv_test_azione elimina ARCHIVIO ID FOTO
//   zsv_test_azione ruota FOTO
// Prints "pronto" once the action is about to begin (its attachment made), "fatto" at its end.
#include "browser/EliminazioneFoto.h"
#include "imaging/Thumbnail.h"
#include "platform/Error.h"
#include "platform/FbDatabase.h"
#include "platform/LockDirectory.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {
void scrivi(const char* riga) {
    std::fputs(riga, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
    fb::LockDirectory::prepare();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (args.size() == 4 && args[0] == QLatin1String("elimina")) {
            fb::Database archivio;
            archivio.setDatabaseName(args[1]);
            archivio.useConfiguredCredentials();
            archivio.attach();
            scrivi("pronto");
            const TEsitoEliminazione esito = EliminaFoto(archivio, args[2].toLongLong(), args[3]);
            if (esito.Stato != TEsitoEliminazione::TStato::Eliminata || !esito.ErroreFile.isEmpty())
                throw zsv::Error(QStringLiteral("eliminazione non riuscita: ") + esito.Motivo +
                                 esito.ErroreFile);
        } else if (args.size() == 2 && args[0] == QLatin1String("ruota")) {
            scrivi("pronto");
            zsv::imaging::RuotaFoto(args[1]);
        } else {
            std::fputs("uso: zsv_test_azione elimina ARCHIVIO ID FOTO | ruota FOTO\n", stderr);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", zsv::messageOf(e).toLocal8Bit().constData());
        return 1;
    }
    scrivi("fatto");
    return 0;
}
