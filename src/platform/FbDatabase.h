#pragma once
// One attachment to a Firebird database.  Move-only; the destructor detaches without throwing.
// Not shared between threads: each thread makes its own.
#include "platform/TextCodec.h"

#include <QMap>
#include <QString>

namespace Firebird {
class IAttachment;
}

namespace fb {

class Database {
public:
    Database() = default;
    ~Database() noexcept;
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The database string as built by the settings (may be a named-pipe form, see attachString).
    void setDatabaseName(const QString& name) { databaseName_ = name; }
    const QString& databaseName() const { return databaseName_; }

    // Connection parameters; only "user_name" and "password" reach the attach.
    void setParam(const QString& name, const QString& value) { params_[name] = value; }
    // Exactly the two parameters the attach sends: the configured user name and password.
    void useConfiguredCredentials();
    QString param(const QString& name) const { return params_.value(name); }

    void setCharset(zsv::Charset charset) { codec_ = zsv::TextCodec(charset); }
    const zsv::TextCodec& codec() const { return codec_; }

    void attach();
    void detach();
    bool connected() const { return attachment_ != nullptr; }
    Firebird::IAttachment* handle() const { return attachment_; }

    // Creates a new database file (for tools and tests) with that default character set and
    // leaves it attached.
    void create(const QString& defaultCharset = QStringLiteral("WIN1252"), int pageSize = 8192);
    // Drops the attached database (for tools and tests).
    void drop();

    // What the client is given for a database name: a named-pipe form \\host\rest, which this
    // client does not speak, becomes host:rest (and \\host\\/abs/path becomes host:/abs/path).
    static QString attachString(const QString& databaseName);

private:
    QByteArray buildDpb(const QString* createCharset, int pageSize) const;

    QString databaseName_;
    QMap<QString, QString> params_;
    zsv::TextCodec codec_;
    Firebird::IAttachment* attachment_ = nullptr;
};

} // namespace fb
