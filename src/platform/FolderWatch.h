#pragma once
// Tells when the photo folder stops answering.  Work that touches the folder (on any thread)
// holds an Operation while it waits on the file system; when one has been waiting for
// kSilenzioMs and none has answered in that time, the watch says the folder is silent, and says
// it no more as soon as one answers.  An idle watch costs nothing: its timer runs only while an
// operation is out.
//
// The watch lives on the window thread (its signal and Silent() are for that thread).  A Probe
// is the handle that jobs hold: copyable, usable from any thread, and harmless after the watch
// went (what it reports then reaches nobody).
#include "platform/JobRunner.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace zsv {

class FolderWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kSilenzioMs = 3000;
    // What the windows say while the folder is silent.
    static QString TestoSilenzio() { return QStringLiteral("La cartella delle foto non risponde"); }

    struct State; // shared by the watch and its probes
    // An operation out on the folder, from construction to destruction (or Done).
    class Operation {
    public:
        Operation() = default;
        Operation(Operation&& other) noexcept;
        Operation& operator=(Operation&& other) noexcept;
        ~Operation();
        // The folder answered: the operation is over.
        void Done();

    private:
        friend class FolderWatch;
        std::shared_ptr<State> state_;
        quint64 id_ = 0;
    };
    class Probe {
    public:
        // An operation that starts now; an empty probe (no watch) gives one that reports nothing.
        Operation Begin() const;

    private:
        friend class FolderWatch;
        std::shared_ptr<State> state_;
    };

    explicit FolderWatch(QObject* parent = nullptr);
    ~FolderWatch() override;

    Probe Sonda() const;
    bool Silent() const { return silent_; }
    // `folder` was found silent by a look made before the watch (the start-up's): said at once,
    // and held until an operation answers; one more look at it is made now in the background,
    // so that the notice goes when the folder answers even if nothing else asks.
    void PresumeSilent(const QString& folder);

signals:
    void SilentChanged(bool silent);

private:
    void Check();

    std::shared_ptr<State> state_;
    // The way back to this thread for the probes, and the thread of the look at the folder.
    JobRunner runner_{1};
    QTimer timer_;
    bool silent_ = false;
};

} // namespace zsv
