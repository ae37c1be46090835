/*
 * Sends each command on the process bus and turns the number of listeners reached into an outcome.
 * It counts failed tries per row id in failures_ and gives up after kTries. Finished rows are
 * marked through the mark hook, and any row the hook could not mark stays in kept_ so that
 * MarkKept tries again.
 */
#include "commands/CommandDispatch.h"

#include "commands/ComandiViewer.h"
#include "platform/Error.h"
#include "platform/FbError.h"
#include "platform/MessageManager.h"

#include <QRegularExpression>
#include <QTime>

CommandDispatch::CommandDispatch(Hooks hooks) : hooks_(std::move(hooks)) {}

QString CommandDispatch::SetAsideLine(const QString& description, const QString& error) {
    QString line = QStringLiteral("Comando non eseguito: %1 (%2)")
                       .arg(description, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    // Only the error's first non-empty line is kept: an error of "Timeout", a newline, then
    // details adds " - Timeout".
    const QString first = error.section(QRegularExpression(QStringLiteral("[\\r\\n]")), 0, 0,
                                        QString::SectionSkipEmpty);
    if (!first.isEmpty())
        line += QStringLiteral(" - ") + first;
    return line;
}

CommandDispatch::Outcome CommandDispatch::Dispatch(QObject* sender,
                                                   std::unique_ptr<TComandoAppObject> command) {
    const int id = command->IdComando();
    const QString description = DescrizioneComando(*command);
    int reached = 0;
    QString error;
    try {
        reached = TMessageManager::DefaultManager().SendMessage(
            sender, std::make_unique<TComandoAppMessage>(std::move(command)));
    } catch (const std::exception& e) {
        error = zsv::messageOf(e);
        // Any exception counts as a failed action; -1 keeps it apart from zero (no listener) and
        // from positive counts (delivered).
        reached = -1;
    } catch (...) {
        reached = -1;
    }
    if (reached == 0)
        return Outcome::NoListener;
    if (reached > 0) {
        failures_.remove(id);
        Finish(id);
        return Outcome::Done;
    }
    // Tries are counted per id across polls: failures 1 and 2 return TryLater, and failure 3 is
    // set aside.
    const int tries = ++failures_[id];
    if (hooks_.failed)
        hooks_.failed(id, tries);
    if (tries < kTries)
        return Outcome::TryLater;
    failures_.remove(id);
    Finish(id);
    if (hooks_.setAside)
        hooks_.setAside(SetAsideLine(description, error));
    return Outcome::Done;
}

void CommandDispatch::Discard(int id) {
    failures_.remove(id);
    Finish(id);
}

void CommandDispatch::Finish(int id) {
    // Kept before the marking: if the connection goes meanwhile, the row is still known as
    // carried out when the channel comes back.
    kept_.append(id);
    if (hooks_.mark(id))
        kept_.removeAll(id);
}

// Iterates a copy, because removeAll changes kept_ during the loop.
void CommandDispatch::MarkKept() {
    const QList<int> ids = kept_;
    for (int id : ids)
        if (hooks_.mark(id))
            kept_.removeAll(id);
}
