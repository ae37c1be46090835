#pragma once
// Every message box and input box of the program goes through this seam, so that tests can see
// and answer each of them.  The default shows real modal boxes.  Main thread only.
#include <QString>

#include <memory>
#include <optional>

class QMessageBox;
class QWidget;

namespace zsv {

enum class BoxKind { Information, Warning, Error };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A box with one OK button.
    virtual void Message(QWidget* parent, BoxKind kind, const QString& text);
    // A masked input box; no value when cancelled.
    virtual std::optional<QString> Password(QWidget* parent, const QString& caption,
                                            const QString& prompt);

    // The box Message shows, not yet shown: at least as wide as its caption needs in a title
    // bar (LarghezzaPerTitolo), so that the window manager never cuts the caption.
    static std::unique_ptr<QMessageBox> CreaMessaggio(QWidget* parent, BoxKind kind,
                                                      const QString& text);
    // The least width of a window whose title bar shows `caption` whole: the caption in a
    // bold face a fifth larger than the program's (as window managers draw titles), with room
    // for the frame's icon and its four buttons.
    static int LarghezzaPerTitolo(const QString& caption);

    // The instance in use; tests install theirs with Dialogs::Scoped.
    static Dialogs& Instance();

    class Scoped {
    public:
        explicit Scoped(Dialogs& replacement);
        ~Scoped();
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        Dialogs* previous_;
    };

private:
    static Dialogs*& current();
};

} // namespace zsv
