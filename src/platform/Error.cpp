#include "platform/Error.h"

#include "platform/AttachFailure.h"
#include "platform/FbError.h"

namespace zsv {

QString messageOf(const std::exception& e) {
    // A client error says first, in the user's terms, what it means when that is known (the
    // same reason a failed start gives), then the client's own text.
    if (auto* client = dynamic_cast<const fb::Error*>(&e))
        return client->explained() ? client->message()
                                   : fb::AttachFailure::diagnose(*client).message();
    if (auto* err = dynamic_cast<const Error*>(&e))
        return err->message();
    return QString::fromUtf8(e.what());
}

} // namespace zsv
