#include "platform/FbDatabase.h"

#include "platform/AttachFailure.h"
#include "platform/Credentials.h"
#include "platform/EmbeddedEngine.h"
#include "platform/FbClient.h"
#include "platform/FbError.h"
#include "platform/FbTransaction.h"

#include <algorithm>
#include <utility>

namespace fb {

using namespace Firebird;

namespace {
thread_local Database::InterruptCheck tInterruzione = nullptr;

// A failed attach or create names its database, so that whoever shows it can say which.
void checkNaming(Status& st, const QString& name) {
    try {
        st.check();
    } catch (Error& e) {
        e.setConnection(name);
        throw;
    }
}
} // namespace

void Database::setThreadInterruptCheck(InterruptCheck check) {
    tInterruzione = check;
}

bool Database::threadInterrupted() {
    return tInterruzione && tInterruzione();
}

Database::Database() = default;

Database::~Database() noexcept {
    try {
        detach();
    } catch (...) {
        // A failed detach at destruction leaves nothing to do.
    }
}

Database::Database(Database&& other) noexcept
    : databaseName_(std::move(other.databaseName_)), params_(std::move(other.params_)),
      codec_(other.codec_), attachment_(std::exchange(other.attachment_, nullptr)),
      read_(std::move(other.read_)), connectTimeout_(other.connectTimeout_),
      lost_(std::exchange(other.lost_, false)), generation_(other.generation_) {
    if (read_)
        read_->db_ = this;
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        try {
            detach();
        } catch (...) {
        }
        databaseName_ = std::move(other.databaseName_);
        params_ = std::move(other.params_);
        codec_ = other.codec_;
        attachment_ = std::exchange(other.attachment_, nullptr);
        read_ = std::move(other.read_);
        if (read_)
            read_->db_ = this;
        connectTimeout_ = other.connectTimeout_;
        lost_ = std::exchange(other.lost_, false);
        generation_ = std::max(generation_, other.generation_) + 1;
    }
    return *this;
}

void Database::useConfiguredCredentials() {
    const zsv::Credentials cred = zsv::Credentials::fromEnvironment();
    params_.clear();
    params_[QStringLiteral("user_name")] = cred.user;
    params_[QStringLiteral("password")] = cred.password;
}

QString Database::attachString(const QString& name) {
    if (!name.startsWith(QLatin1String("\\\\")))
        return name;
    const qsizetype sep = name.indexOf(u'\\', 2);
    if (sep < 0)
        return name;
    const QString host = name.mid(2, sep - 2);
    QString rest = name.mid(sep + 1);
    if (rest.startsWith(QLatin1String("\\/")))
        rest.remove(0, 1);
    return host + u':' + rest;
}

bool Database::throughServer(const QString& name) {
    return AttachFailure::throughServer(attachString(name));
}

QByteArray Database::buildDpb(const QString* createCharset, int pageSize, bool local) const {
    Status st;
    IXpbBuilder* dpb = util()->getXpbBuilder(st.get(), IXpbBuilder::DPB, nullptr, 0);
    st.check();
    const QString user = params_.value(QStringLiteral("user_name"));
    const QString password = params_.value(QStringLiteral("password"));
    if (!user.isEmpty())
        dpb->insertString(st.get(), isc_dpb_user_name, user.toUtf8().constData());
    if (!password.isEmpty())
        dpb->insertString(st.get(), isc_dpb_password, password.toUtf8().constData());
    // Without it an unreachable host holds the caller for the client's default of minutes.
    if (connectTimeout_ > 0)
        dpb->insertInt(st.get(), isc_dpb_connect_timeout, connectTimeout_);
    // A local path goes to the embedded engine or fails: never through the Loopback provider to
    // a server on this machine, which would take the path under the configured credentials.
    if (local)
        dpb->insertString(st.get(), isc_dpb_config,
                          EmbeddedEngine::forClient().providersSetting().toUtf8().constData());
    if (createCharset) {
        dpb->insertInt(st.get(), isc_dpb_page_size, pageSize);
        dpb->insertInt(st.get(), isc_dpb_sql_dialect, 3);
        dpb->insertString(st.get(), isc_dpb_set_db_charset, createCharset->toUtf8().constData());
    }
    QByteArray out;
    if (!st.failed())
        out = QByteArray(reinterpret_cast<const char*>(dpb->getBuffer(st.get())),
                         static_cast<qsizetype>(dpb->getBufferLength(st.get())));
    dpb->dispose();
    st.check();
    return out;
}

void Database::attach() {
    if (attachment_)
        return;
    open(nullptr, 0);
}

// Attaches (no charset) or creates the database (in that charset, with that page size): the
// same parameters, the same naming of a failure, the same bookkeeping.
void Database::open(const QString* createCharset, int pageSize) {
    const QString name = attachString(databaseName_);
    const QByteArray dpb = buildDpb(createCharset, pageSize, !AttachFailure::throughServer(name));
    const QByteArray target = name.toUtf8();
    Status st;
    IProvider* prov = master()->getDispatcher();
    const auto length = static_cast<unsigned>(dpb.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(dpb.constData());
    IAttachment* att = createCharset
                           ? prov->createDatabase(st.get(), target.constData(), length, bytes)
                           : prov->attachDatabase(st.get(), target.constData(), length, bytes);
    prov->release();
    checkNaming(st, name);
    attachment_ = att;
    lost_ = false;
    ++generation_;
    if (attachObserver_)
        attachObserver_(attachment_);
}

void Database::ensureAttached() {
    if (!lost_)
        return;
    // Nothing to say to a server that is gone: only the client's handle is freed.
    abandon();
    lost_ = true;
    attach();
}

void Database::abandon() noexcept {
    if (attachment_) {
        // The connection is closed under the handle first: freeing a handle that is still
        // connected sends a detach and waits for its answer, for ever on a link gone silent.
        Status st;
        attachment_->cancelOperation(st.get(), fb_cancel_abort);
        if (read_)
            read_->forget();
        attachment_->release();
    }
    read_.reset();
    attachment_ = nullptr;
    lost_ = false;
}

Transaction& Database::readTransaction() {
    // A lost attachment takes its transaction with it (see abandon), and start() attaches anew.
    if (read_ && (!read_->active() || lost_)) {
        if (lost_)
            read_->forget();
        read_.reset();
    }
    if (!read_) {
        auto t = std::make_unique<Transaction>(*this, TransactionKind::ReadCommittedReadOnly);
        t->start();
        read_ = std::move(t);
    }
    return *read_;
}

Database Database::sameSettings() const {
    Database copy;
    copy.databaseName_ = databaseName_;
    copy.params_ = params_;
    copy.codec_ = codec_;
    copy.connectTimeout_ = connectTimeout_;
    return copy;
}

namespace {
void operazioneAnnullamento(IAttachment* attachment, int opzione) {
    if (!attachment)
        return;
    Status st;
    attachment->cancelOperation(st.get(), opzione);
    st.check();
}
} // namespace

void Database::enableCancel(IAttachment* attachment) {
    operazioneAnnullamento(attachment, fb_cancel_enable);
}

void Database::cancel(IAttachment* attachment, Cancel kind) {
    operazioneAnnullamento(attachment, kind == Cancel::Abort ? fb_cancel_abort : fb_cancel_raise);
}

void Database::clearCancel(IAttachment* attachment) {
    // Disabling drops a pending Raise; enabling again leaves none behind.
    operazioneAnnullamento(attachment, fb_cancel_disable);
    operazioneAnnullamento(attachment, fb_cancel_enable);
}

bool Database::isCancelled(const std::exception& e) {
    const auto* fbe = dynamic_cast<const Error*>(&e);
    return fbe && fbe->has(isc_cancelled);
}

void Database::create(const QString& defaultCharset, int pageSize) {
    if (attachment_)
        throw Error(QStringLiteral("Database già connesso"));
    open(&defaultCharset, pageSize);
}

void Database::detach() {
    read_.reset();
    if (!attachment_)
        return;
    Status st;
    attachment_->detach(st.get());
    if (st.failed()) {
        // The attachment may be gone already (lost connection): free it anyway.
        attachment_->release();
        attachment_ = nullptr;
        lost_ = false;
        st.check();
    }
    attachment_ = nullptr;
    lost_ = false;
}

void Database::drop() {
    read_.reset();
    if (!attachment_)
        return;
    Status st;
    attachment_->dropDatabase(st.get());
    if (!st.failed())
        attachment_ = nullptr;
    st.check();
}

} // namespace fb
