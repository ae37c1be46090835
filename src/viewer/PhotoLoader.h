#pragma once
// Decodes photos for the viewer as jobs of a JobRunner, so that the window thread only paints
// and reacts.  Which thread runs what:
// - the window thread (the loader's): Request, Cancel, the destructor, and every signal, each
//   with the ticket its request got, so that the window drops what it no longer waits for;
// - the runner's pool: Decode, touching files and pixels only.  A job holds the loader's shared
//   state (the decodes' stop flag) and never the loader itself: the pool may outlive it.
// Destroying the loader raises the stop, so that a decode in progress gives up within a row of
// blocks, and drops the queued jobs; a job still running then (a file server that does not
// answer) is left to end on its own, and its outcome reaches nobody.
#include "imaging/DecodeBudget.h"
#include "platform/JobRunner.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace zsv::viewer {

// A photo file as it is now: a file replaced, turned or deleted no longer matches.
struct FileKey {
    QString path;
    qint64 size = -1;
    QDateTime modified;
    static FileKey of(const QString& path);
    bool operator==(const FileKey&) const = default;
};

// What to decode: the photo fitted to an area (the designed rule, at exactly the size shown),
// or at a zoom factor (screen pixels per photo pixel; decoded at the DCT scale that covers it).
struct DecodeRequest {
    QString path;
    QSize area;         // fit: the area the photo is shown in
    double zoom = 0;    // > 0: zoomed instead of fitted
    bool ahead = false; // a neighbour decoded ahead: dropped when the neighbours change
};

struct DecodedPhoto {
    FileKey key; // the file as it was when the job read it
    QImage picture;
    QSize original; // the photo's own size
    DecodeRequest request;
};

class PhotoLoader : public QObject {
    Q_OBJECT
public:
    // `threads`: how many decodes at once (0: as many as cores).
    explicit PhotoLoader(QObject* parent = nullptr, int threads = 0);
    ~PhotoLoader() override;

    // Queues the decode and returns its ticket.  The photo being shown goes before the ones
    // decoded ahead.
    quint64 Request(const DecodeRequest& request);
    // A request decoding ahead that has not started yet is dropped (Dropped follows); one that
    // runs goes on to its end.
    void Cancel(quint64 ticket);

    // The picture a request gives, decoded on the calling thread (what the jobs run); a raised
    // `stop` abandons it.
    static DecodedPhoto Decode(const DecodeRequest& request,
                               const imaging::DecodeStop* stop = nullptr);

    // Test seam, set before the first request: called on the decoding thread at every look a
    // decode takes at its stop flag.
    void SetDecodeCheck(std::function<void()> onCheck);

signals:
    void Decoded(quint64 ticket, const zsv::viewer::DecodedPhoto& photo);
    void Failed(quint64 ticket, const QString& path, const QString& message);
    // A job decoding ahead was dropped before it started.
    void Dropped(quint64 ticket, const QString& path);

private:
    // What the jobs share with the loader; each job holds it, so it lasts as long as they do.
    struct Shared {
        imaging::DecodeStop stop; // raised when the loader goes
    };
    void Ended(quint64 ticket, const QString& path, JobOutcome<DecodedPhoto> outcome);

    std::shared_ptr<Shared> FShared = std::make_shared<Shared>();
    quint64 FLastTicket = 0;
    // The runner's job of every request decoding ahead not answered yet (those may be dropped).
    QHash<quint64, quint64> FAhead;
    JobRunner FRunner; // last member: goes first, and with it every outcome not delivered yet
};

} // namespace zsv::viewer

Q_DECLARE_METATYPE(zsv::viewer::DecodedPhoto)
