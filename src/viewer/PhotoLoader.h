#pragma once
// Decodes photos for the viewer on a pool of worker threads, so that the window thread only
// paints and reacts.  Jobs touch files and pixels only.  Results come back through queued
// signals on the loader's (window) thread, each with the ticket its request got, so that the
// window drops what it no longer waits for.  Destroying the loader drops the queued jobs,
// abandons the decodes in progress and waits for their jobs to end.  Window thread only.
#include "imaging/DecodeBudget.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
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
    explicit PhotoLoader(QObject* parent = nullptr);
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

signals:
    void Decoded(quint64 ticket, const zsv::viewer::DecodedPhoto& photo);
    void Failed(quint64 ticket, const QString& path, const QString& message);
    // A job decoding ahead was dropped before it started.
    void Dropped(quint64 ticket, const QString& path);

private:
    imaging::DecodeStop FStop; // raised when the loader goes
    QThreadPool FPool;         // after FStop: its threads end before the flag goes
    quint64 FLastTicket = 0;
    // The cancel flag of every request not answered yet; a job checks its own when it starts.
    QHash<quint64, std::shared_ptr<std::atomic<bool>>> FCancel;
};

} // namespace zsv::viewer

Q_DECLARE_METATYPE(zsv::viewer::DecodedPhoto)
