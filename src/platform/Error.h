#pragma once
// The one error type of the program: an Italian message meant for the user.
#include <QByteArray>
#include <QString>
#include <exception>

namespace zsv {

class Error : public std::exception {
public:
    explicit Error(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    // A new error whose text is a context line (ending in CR LF) followed by the inner message.
    static Error withContext(const QString& context, const QString& inner) {
        return Error(context + QStringLiteral("\r\n") + inner);
    }

private:
    QString message_;
    QByteArray utf8_;
};

// The message of any exception, for the boxes that show one.
QString messageOf(const std::exception& e);

} // namespace zsv
