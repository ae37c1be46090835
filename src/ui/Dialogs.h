#pragma once
// Every message box and input box of the program goes through this seam, so that tests can see
// and answer each of them.  The default shows real modal boxes.  Main thread only.
#include <QString>

#include <optional>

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
