// zolscanctl: makes viewer installations and databases, sends phone commands to a running
// viewer and calls the viewer the way an integrating program does.
#include "Commands.h"

#include "platform/Error.h"
#include "platform/LockDirectory.h"

#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const char kHeader[] = "zolscanctl - strumenti per ZolScanViewer\n";

const char kFooter[] = R"(Le credenziali del database vengono da ISC_USER / ISC_PASSWORD.
Codici di uscita: 0 riuscito, 1 nessun risultato (o installazione che non parte), 2 errore.
)";

// One section of the help per subcommand (two share one); "help TOPIC" shows only that one.
struct HelpTopic {
    // Every name of a topic selects the same text; both create-user and create-archive show the
    // shared section.
    QStringList names;
    const char* text;
};

const QList<HelpTopic>& helpTopics() {
    // Built once on first use and kept for the program's life; its order is the order of the full
    // help.
    static const QList<HelpTopic> topics{
        {{"demo"}, R"(  zolscanctl demo DIR [--viewer PATH] [--server HOST] [--photos N] [--force]
      Crea in DIR un'installazione dimostrativa completa: database utente e archivio,
      foto generate in DIR/scan, ParametriZolScan.ini e una copia del viewer (--viewer).
      --server HOST  i database passano dal server Firebird HOST (HOST:/percorso/assoluto)
      --photos N     numero di foto (predefinito 300)
      --force        ricrea un'installazione esistente (database e foto vengono cancellati)
)"},
        {{"create-user", "create-archive"},
         R"(  zolscanctl create-user DB         Crea un database utente vuoto (DB: file o HOST:/percorso)
  zolscanctl create-archive DB      Crea un database archivio vuoto
      Le cartelle mancanti di un file locale vengono create.
)"},
        {{"add-user"},
         R"(  zolscanctl add-user USER_DB --code N --name NOME --company DITTA [--password PWD]
                                    [--param CHIAVE=VALORE]...
      Aggiunge un utente e i suoi parametri per la ditta (--password: la password
      dell'utente, non quella per eliminare le foto).
)"},
        {{"set-param"},
         R"(  zolscanctl set-param (--dir DIR | --user-db DB --code N --company DITTA) CHIAVE=VALORE...
      Imposta parametri di un utente esistente per la ditta (con --dir: utente, ditta e
      database utente di ParametriZolScan.ini), per esempio Archivio=/percorso/archivio.fdb.
)"},
        {{"delete-password"},
         R"(  zolscanctl delete-password (--dir DIR | --user-db DB --code N --company DITTA)
      Imposta la password che il viewer chiede per eliminare una foto (parametro
      PasswordEliminaFotoSuViewer dell'utente). La legge dallo standard input: al
      terminale la chiede due volte senza mostrarla.
)"},
        {{"send"},
         R"(  zolscanctl send (--dir DIR | --user-db DB) --session N --command NOME [--item CODICE]
                  [--ext EST] [--wait SECONDI]
      Manda un comando alla sessione N del viewer (come fa il telefono) e aspetta che un
      viewer lo prenda (predefinito 5 s; --wait 0 non aspetta); stampa l'ID del comando.
      Esce con 1 se nessun viewer ha la sessione (il comando non preso viene ritirato).
      Comandi del viewer: APRIVIEWER RIDUCIVIEWER SETTAITEMSUVIEWER CHIUDIQRVIEWER REFRESHVIEWER
      SETTAITEMSUVIEWER vuole --item.
      Con il motore embedded un solo processo apre il database: mentre il viewer gira,
      send e current-session funzionano solo su un'installazione con server.
)"},
        {{"current-session"}, R"(  zolscanctl current-session (--dir DIR | --user-db DB)
      Stampa l'ultima sessione assegnata a un viewer (0 se nessun viewer è mai partito).
)"},
        {{"session"}, R"(  zolscanctl session IMMAGINE
      Legge il QR Code di abbinamento nell'immagine e stampa il testo e il numero di sessione.
)"},
        {{"pick"},
         R"(  zolscanctl pick --dir DIR --item CODICE [--ext EST] [--view-only] [--viewer PATH]
      Fa quello che fa un programma integrato: registra la chiamata in ZOLVIEWERCALL, avvia
      il viewer su quell'articolo, aspetta la chiusura e stampa la foto scelta.
      Esce con 0 se una foto è stata scelta (con --view-only: se il viewer è stato chiuso),
      1 se la chiamata è stata annullata, 3 se il viewer non è partito (non eseguibile, o
      avvio rifiutato: stampa il motivo), 4 se il viewer è terminato senza scrivere una
      scelta (chiuso, terminato in modo anomalo o con un altro codice), 2 per ogni altro
      errore.  Con il motore embedded nessun altro viewer deve avere aperti i database
      dell'installazione (un solo processo alla volta).
)"},
        {{"check"}, R"(  zolscanctl check [--dir DIR]
      Controlla un'installazione (senza --dir quella di zolscanctl stesso, per esempio
      /opt/zolscanviewer): una riga per condizione, con l'esito, il valore usato e, se
      qualcosa non va, cosa fare.  Esce con 0 se il viewer può partire, 1 altrimenti.
      Legge soltanto: non crea nulla e non consuma numeri di sessione.
)"},
        {{"thumbs"}, R"(  zolscanctl thumbs (--dir DIR | CARTELLA...) [--threads N]
      Crea le miniature mancanti di tutte le foto, in parallelo su tutti i core: le foto
      attive dell'archivio dell'installazione DIR, oppure i file JPEG nelle CARTELLE (e
      sottocartelle). Le miniature presenti restano come sono. Stampa un riepilogo (create,
      già presenti, non riuscite con il motivo); esce con 1 se qualche miniatura non riesce.
)"},
    };
    return topics;
}

// Header, then each topic after a blank line, then the footer with credentials and exit codes.
QString usage() {
    QString text = QString::fromUtf8(kHeader);
    for (const HelpTopic& topic : helpTopics())
        text += u'\n' + QString::fromUtf8(topic.text);
    return text + u'\n' + QString::fromUtf8(kFooter);
}

// help [TOPIC]: everything, or the one section; an unknown topic is a mistake.
int runHelp(const QStringList& words) {
    // Plain help goes to standard output with exit 0, unlike a missing command, which prints the
    // same text to standard error with exit 2.
    if (words.isEmpty()) {
        std::fputs(qPrintable(usage()), stdout);
        return 0;
    }
    // Only a single word is looked up; "help send pick" falls through to the unknown-topic error,
    // which lists every accepted name.
    if (words.size() == 1)
        for (const HelpTopic& topic : helpTopics())
            if (topic.names.contains(words.first())) {
                std::fputs(qPrintable(QString::fromUtf8(topic.text)), stdout);
                return 0;
            }
    QStringList names;
    for (const HelpTopic& topic : helpTopics())
        names += topic.names;
    zsctl::printError(
        QStringLiteral("zolscanctl help: argomento sconosciuto \"%1\" (argomenti: %2)")
            .arg(words.join(u' '), names.join(u' ')));
    // Exit 2, the code the footer gives for errors.
    return 2;
}

// Messages of the client span several lines; the tool reports one.
QString oneLine(const QString& text) {
    QStringList parts;
    for (const QString& line :
         text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts))
        parts.append(line.trimmed());
    return parts.join(QStringLiteral(" - "));
}

// Qt's previous handler, saved in main before the application object is built; messageHandler
// forwards every other message to it.
QtMessageHandler defaultHandler = nullptr;

// The offscreen platform asks for a runtime folder the tool never uses; that warning is noise.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Only this warning is dropped, matched by its start.
    if (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    defaultHandler(type, context, text);
}

} // namespace

int main(int argc, char** argv) {
    // Before the first call into the database client, which reads it once.
    fb::LockDirectory::prepare();
    // Taken before the application object exists: it would eat options such as --session.
    QStringList words;
    // words holds only the user's arguments, read from argv before the platform option is added to
    // the copy below.
    for (int i = 1; i < argc; ++i)
        words.append(QString::fromLocal8Bit(argv[i]));

    // Images are painted and read without a display; a platform chosen by the caller stays.
    std::vector<char*> args(argv, argv + argc);
    // Writable arrays because QGuiApplication takes char** and may rearrange or drop the arguments
    // it consumes.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Put right after the program name: "zolscanctl thumbs X" becomes "zolscanctl -platform
        // offscreen thumbs X".
        args.insert(args.begin() + 1, {platformOption, offscreen});
    }
    // Installed before QGuiApplication is built, so the platform's warnings at startup already
    // pass through the filter.
    defaultHandler = qInstallMessageHandler(messageHandler);
    int count = static_cast<int>(args.size());
    // count excludes the terminating null that argv conventionally ends with; args and the two
    // arrays live in main as long as app, which keeps referring to them.
    args.push_back(nullptr);
    QGuiApplication app(count, args.data());

    if (words.isEmpty()) {
        std::fputs(qPrintable(usage()), stderr);
        return 2;
    }
    // The command name is removed, so handlers receive only their own arguments.
    const QString name = words.takeFirst();
    // help, --help and -h all lead to runHelp with the remaining words.
    if (name == QLatin1String("help") || name == QLatin1String("--help") ||
        name == QLatin1String("-h"))
        return runHelp(words);
    // Subcommand name to handler; each handler's return value becomes the exit code.
    const std::vector<std::pair<const char*, std::function<int(const QStringList&)>>> table{
        {"demo", zsctl::runDemo},
        {"create-user", zsctl::runCreateUser},
        {"create-archive", zsctl::runCreateArchive},
        {"add-user", zsctl::runAddUser},
        {"set-param", zsctl::runSetParam},
        {"delete-password", zsctl::runDeletePassword},
        {"send", zsctl::runSend},
        {"current-session", zsctl::runCurrentSession},
        {"session", zsctl::runSession},
        {"pick", zsctl::runPick},
        {"check", zsctl::runCheck},
        {"thumbs", zsctl::runThumbs},
    };
    // Linear search for the exact name; the first match runs.
    for (const auto& [command, run] : table) {
        if (name != QLatin1String(command))
            continue;
        try {
            return run(words);
        } catch (const std::exception& e) {
            zsctl::printError(
                QStringLiteral("zolscanctl %1: %2").arg(name, oneLine(zsv::messageOf(e))));
        } catch (...) {
            // Anything thrown that is not a std::exception still ends in exit 2, with a generic
            // message.
            zsctl::printError(QStringLiteral("zolscanctl %1: errore inatteso").arg(name));
        }
        return 2;
    }
    // An unknown command also exits 2, pointing to help.
    zsctl::printError(
        QStringLiteral("zolscanctl: comando sconosciuto \"%1\" (vedere zolscanctl help)")
            .arg(name));
    return 2;
}
