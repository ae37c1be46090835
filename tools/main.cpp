// zolscanctl: makes viewer installations and databases, sends phone commands to a running
// viewer and calls the viewer the way an integrating program does.
#include "Commands.h"

#include "platform/Error.h"

#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const char kUsage[] = R"(zolscanctl - strumenti per ZolScanViewer

  zolscanctl demo DIR [--viewer PATH] [--server HOST] [--photos N] [--force]
      Crea in DIR un'installazione dimostrativa completa: database utente e archivio,
      foto generate in DIR/scan, ParametriZolScan.ini e una copia del viewer (--viewer).
      --server HOST  i database passano dal server Firebird HOST (HOST:/percorso/assoluto)
      --photos N     numero di foto (predefinito 300)
      --force        ricrea un'installazione esistente (database e foto vengono cancellati)

  zolscanctl create-user DB         Crea un database utente vuoto (DB: file o HOST:/percorso)
  zolscanctl create-archive DB      Crea un database archivio vuoto

  zolscanctl add-user USER_DB --code N --name NOME --company DITTA --password PWD
                                    [--param CHIAVE=VALORE]...
      Aggiunge un utente e i suoi parametri per la ditta.

  zolscanctl send (--dir DIR | --user-db DB) --session N --command NOME [--item CODICE] [--ext EST]
                  [--wait SECONDI]
      Manda un comando alla sessione N del viewer (come fa il telefono) e aspetta che un
      viewer lo prenda (predefinito 5 s; --wait 0 non aspetta); stampa l'ID del comando.
      Esce con 1 se nessun viewer ha la sessione (il comando non preso viene ritirato).
      Comandi del viewer: APRIVIEWER RIDUCIVIEWER SETTAITEMSUVIEWER CHIUDIQRVIEWER REFRESHVIEWER
      Con il motore embedded un solo processo apre il database: mentre il viewer gira,
      send e current-session funzionano solo su un'installazione con server.

  zolscanctl current-session (--dir DIR | --user-db DB)
      Stampa l'ultima sessione assegnata a un viewer (0 se nessun viewer è mai partito).

  zolscanctl session IMMAGINE
      Legge il QR Code di abbinamento nell'immagine e stampa il testo e il numero di sessione.

  zolscanctl pick --dir DIR --item CODICE [--ext EST] [--view-only] [--viewer PATH]
      Fa quello che fa un programma integrato: registra la chiamata in ZOLVIEWERCALL, avvia
      il viewer su quell'articolo, aspetta la chiusura e stampa la foto scelta.
      Esce con il codice del viewer.  Con il motore embedded nessun altro viewer deve avere
      aperti i database dell'installazione (un solo processo alla volta).

  zolscanctl check [--dir DIR]
      Controlla un'installazione (senza --dir quella di zolscanctl stesso, per esempio
      /opt/zolscanviewer): una riga per condizione, con l'esito, il valore usato e, se
      qualcosa non va, cosa fare.  Esce con 0 se il viewer può partire, 1 altrimenti.
      Legge soltanto: non crea nulla e non consuma numeri di sessione.

  zolscanctl thumbs (--dir DIR | CARTELLA...) [--threads N]
      Crea le miniature mancanti di tutte le foto, in parallelo su tutti i core: le foto
      attive dell'archivio dell'installazione DIR, oppure i file JPEG nelle CARTELLE (e
      sottocartelle). Le miniature presenti restano come sono. Stampa un riepilogo (create,
      già presenti, non riuscite con il motivo); esce con 1 se qualche miniatura non riesce.

Le credenziali del database vengono da ISC_USER / ISC_PASSWORD.
Codici di uscita: 0 riuscito, 1 nessun risultato (o installazione che non parte), 2 errore.
)";

// Messages of the client span several lines; the tool reports one.
QString oneLine(const QString& text) {
    QStringList parts;
    for (const QString& line :
         text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
        parts.append(line.trimmed());
    return parts.join(QStringLiteral(" - "));
}

QtMessageHandler defaultHandler = nullptr;

// The offscreen platform asks for a runtime folder the tool never uses; that warning is noise.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    defaultHandler(type, context, text);
}

} // namespace

int main(int argc, char** argv) {
    // Taken before the application object exists: it would eat options such as --session.
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));

    // Images are painted and read without a display; a platform chosen by the caller stays.
    std::vector<char*> args(argv, argv + argc);
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        args.insert(args.begin() + 1, {platformOption, offscreen});
    }
    defaultHandler = qInstallMessageHandler(messageHandler);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    QGuiApplication app(count, args.data());

    if (words.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString name = words.takeFirst();
    if (name == QLatin1String("help") || name == QLatin1String("--help") ||
        name == QLatin1String("-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::vector<std::pair<const char*, std::function<int(const QStringList&)>>> table{
        {"demo", zsctl::runDemo},
        {"create-user", zsctl::runCreateUser},
        {"create-archive", zsctl::runCreateArchive},
        {"add-user", zsctl::runAddUser},
        {"send", zsctl::runSend},
        {"current-session", zsctl::runCurrentSession},
        {"session", zsctl::runSession},
        {"pick", zsctl::runPick},
        {"check", zsctl::runCheck},
        {"thumbs", zsctl::runThumbs},
    };
    for (const auto& [command, run] : table) {
        if (name != QLatin1String(command))
            continue;
        try {
            return run(words);
        } catch (const std::exception& e) {
            zsctl::printError(
                QStringLiteral("zolscanctl %1: %2").arg(name, oneLine(zsv::messageOf(e))));
        } catch (...) {
            zsctl::printError(QStringLiteral("zolscanctl %1: errore inatteso").arg(name));
        }
        return 2;
    }
    zsctl::printError(
        QStringLiteral("zolscanctl: comando sconosciuto \"%1\" (vedere zolscanctl help)")
            .arg(name));
    return 2;
}
