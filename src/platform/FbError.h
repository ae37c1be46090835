#pragma once
// Errors of the Firebird client: the message is the server's formatted status text.
#include "platform/Error.h"

namespace fb {

class Error : public zsv::Error {
public:
    Error(QString message, long long code = 0) : zsv::Error(std::move(message)), code_(code) {}
    // The first GDS code of the status vector (isc_lock_conflict, ...); 0 when not from the client.
    long long code() const noexcept { return code_; }

private:
    long long code_;
};

} // namespace fb
