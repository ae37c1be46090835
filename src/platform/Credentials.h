#pragma once
// Database credentials are a setting: Firebird's own ISC_USER / ISC_PASSWORD from the environment
// when set, else the installation's documented defaults.  They are never shown or logged.
#include <QString>

namespace zsv {

struct Credentials {
    QString user;
    QString password;
    static Credentials fromEnvironment();
};

} // namespace zsv
