#include "viewer/PhotoLoader.h"

#include "imaging/ScaledDecode.h"
#include "platform/Error.h"
#include "viewer/ImageArea.h"

#include <QFileInfo>
#include <QRunnable>
#include <QThread>

namespace zsv::viewer {

FileKey FileKey::of(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {path, -1, {}};
    return {path, info.size(), info.fileTime(QFileDevice::FileModificationTime)};
}

PhotoLoader::PhotoLoader(QObject* parent) : QObject(parent) {
    static const int registered = qRegisterMetaType<DecodedPhoto>();
    (void)registered;
    FPool.setMaxThreadCount(QThread::idealThreadCount());
    // Decoding threads are kept between photos: the arrows come in bursts.
    FPool.setExpiryTimeout(30000);
}

PhotoLoader::~PhotoLoader() {
    FPool.clear();
    // A decode in progress gives up within a row of blocks: closing never waits for one.
    FStop.request();
    FPool.waitForDone();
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
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    FCancel.insert(ticket, cancelled);
    // Answers come back on the window thread, where the flag is forgotten first.
    const auto answer = [this, ticket](auto fn) {
        QMetaObject::invokeMethod(
            this,
            [this, ticket, fn = std::move(fn)] {
                FCancel.remove(ticket);
                fn();
            },
            Qt::QueuedConnection);
    };
    QRunnable* job = QRunnable::create([this, ticket, request, cancelled, answer] {
        if (request.ahead && cancelled->load()) {
            answer([this, ticket, path = request.path] { emit Dropped(ticket, path); });
            return;
        }
        try {
            DecodedPhoto photo = Decode(request, &FStop);
            answer([this, ticket, photo = std::move(photo)] { emit Decoded(ticket, photo); });
        } catch (const std::exception& e) {
            answer([this, ticket, path = request.path, message = messageOf(e)] {
                emit Failed(ticket, path, message);
            });
        }
    });
    FPool.start(job, request.ahead ? 0 : 1);
    return ticket;
}

void PhotoLoader::Cancel(quint64 ticket) {
    if (const auto flag = FCancel.value(ticket))
        flag->store(true);
}

} // namespace zsv::viewer
