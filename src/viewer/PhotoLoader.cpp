#include "viewer/PhotoLoader.h"

#include "imaging/ScaledDecode.h"
#include "platform/Error.h"
#include "viewer/ImageArea.h"

#include <QFileInfo>

namespace zsv::viewer {

FileKey FileKey::of(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {path, -1, {}};
    return {path, info.size(), info.fileTime(QFileDevice::FileModificationTime)};
}

PhotoLoader::PhotoLoader(QObject* parent, int threads) : QObject(parent), FRunner(threads) {
    static const int registered = qRegisterMetaType<DecodedPhoto>();
    (void)registered;
}

PhotoLoader::~PhotoLoader() {
    // A decode in progress gives up within a row of blocks; the runner, which goes next, drops
    // the queued jobs and does not wait for one that hangs on its file.
    FShared->stop.request();
}

void PhotoLoader::SetDecodeCheck(std::function<void()> onCheck) {
    FShared->stop.onCheck = std::move(onCheck);
}

DecodedPhoto PhotoLoader::Decode(const DecodeRequest& request, const imaging::DecodeStop* stop) {
    DecodedPhoto out;
    out.request = request;
    out.key = FileKey::of(request.path);
    if (request.zoom > 0) {
        out.picture = imaging::LeggiImmagineInScala(request.path, request.zoom, out.original, stop);
        return out;
    }
    // Fitted: decoded at the DCT scale that covers the size shown, then shrunk to exactly that
    // size, so that painting is a plain copy.
    out.picture = imaging::LeggiImmagineRidotta(request.path, request.area, out.original, stop);
    const QSize shown = TImageArea::DimensioneVisualizzata(out.original, request.area);
    if (shown.isValid() && out.picture.size() != shown)
        out.picture = out.picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return out;
}

quint64 PhotoLoader::Request(const DecodeRequest& request) {
    const quint64 ticket = ++FLastTicket;
    // The job holds the shared state, never the loader; its outcome comes back through the
    // runner, which is the loader's and goes with it.
    const quint64 job = FRunner.Run(
        [shared = FShared, request] { return Decode(request, &shared->stop); },
        [this, ticket, path = request.path](JobOutcome<DecodedPhoto> outcome) {
            Ended(ticket, path, std::move(outcome));
        },
        // The photo shown goes before the ones decoded ahead; none is a confirmed action.
        {JobRunner::AtClose::Drop, request.ahead ? 0 : 1});
    if (request.ahead)
        FAhead.insert(ticket, job);
    return ticket;
}

void PhotoLoader::Ended(quint64 ticket, const QString& path, JobOutcome<DecodedPhoto> outcome) {
    FAhead.remove(ticket);
    switch (outcome.end) {
    case JobEnd::Finished:
        emit Decoded(ticket, outcome.value);
        break;
    case JobEnd::Failed:
        emit Failed(ticket, path, outcome.error);
        break;
    case JobEnd::Cancelled: // only a request decoding ahead, before it started
        emit Dropped(ticket, path);
        break;
    }
}

void PhotoLoader::Cancel(quint64 ticket) {
    // The job does not look at its stop once it runs: a decode begun goes on to its end.
    if (const auto job = FAhead.constFind(ticket); job != FAhead.constEnd())
        FRunner.Cancel(*job);
}

} // namespace zsv::viewer
