#include "platform/Credentials.h"

#include <QProcessEnvironment>

namespace zsv {

namespace {
// The documented defaults of the installations this program shares its databases with.
constexpr char kDefaultUser[] = "SYSDBA";
constexpr char kDefaultPassword[] = "quillbend";
} // namespace

Credentials Credentials::fromEnvironment() {
    const auto env = QProcessEnvironment::systemEnvironment();
    Credentials c;
    c.user = env.value(QStringLiteral("ISC_USER"));
    c.password = env.value(QStringLiteral("ISC_PASSWORD"));
    if (c.user.isEmpty())
        c.user = QString::fromLatin1(kDefaultUser);
    if (c.password.isEmpty())
        c.password = QString::fromLatin1(kDefaultPassword);
    return c;
}

} // namespace zsv
