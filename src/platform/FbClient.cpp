#include "platform/FbClient.h"

#include "platform/FbError.h"

#include <QStringList>

namespace fb {

using namespace Firebird;

IMaster* master() {
    return fb_get_master_interface();
}

IUtil* util() {
    return master()->getUtilInterface();
}

Status::Status() : status_(master()->getStatus()), wrapper_(status_) {}

Status::~Status() {
    status_->dispose();
}

bool Status::failed() const {
    return (wrapper_.getState() & IStatus::STATE_ERRORS) != 0;
}

void Status::clear() {
    wrapper_.init();
}

QString formatStatus(IStatus* status) {
    char buf[4096];
    util()->formatStatus(buf, sizeof(buf), status);
    // The client separates the lines with "\n-"; our messages use CR LF.
    QStringList lines = QString::fromLocal8Bit(buf).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& l : lines)
        if (l.startsWith(u'-'))
            l.remove(0, 1);
    return lines.join(QStringLiteral("\r\n"));
}

void Status::check() {
    if (!failed())
        return;
    const intptr_t* v = wrapper_.getErrors();
    long long code = (v && v[0] == isc_arg_gds) ? static_cast<long long>(v[1]) : 0;
    QString text = formatStatus(&wrapper_);
    clear();
    throw Error(text, code);
}

} // namespace fb
