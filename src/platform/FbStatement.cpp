/*
 * Prepares SQL text on a database attachment within a transaction, binds parameters to it, runs it
 * and decodes the result rows into QVariant values. prepare() asks the server for input and output
 * metadata, fills the column list and sizes the output buffer. execute() describes its own input
 * message from the bound values, writes text for BLOB parameters as blobs first, then either opens
 * a cursor and fetches the first row or runs the statement once. next() and fetchRow() decode each
 * fetched row from the output buffer into row_, reading BLOB columns through the same transaction.
 * Each handle is tied to the database generation it was prepared under and is prepared again when
 * that generation has changed.
 */
#include "platform/FbStatement.h"

#include "platform/FbClient.h"
#include "platform/FbDatabase.h"
#include "platform/FbError.h"
#include "platform/FbTransaction.h"
#include "platform/NamedParams.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace fb {

using namespace Firebird;

namespace {

// The time part's fraction counts tenths of a millisecond, so dividing by 10 gives milliseconds: a
// fraction of 12345 becomes 1234 ms.
QDateTime decodeTimestamp(const ISC_TIMESTAMP& ts) {
    unsigned y, mo, d, h, mi, s, frac;
    util()->decodeDate(ts.timestamp_date, &y, &mo, &d);
    util()->decodeTime(ts.timestamp_time, &h, &mi, &s, &frac);
    return QDateTime(QDate(int(y), int(mo), int(d)), QTime(int(h), int(mi), int(s), int(frac / 10)));
}

// The inverse of decodeTimestamp: milliseconds times 10 give the engine's fraction, so 250 ms is
// stored as 2500.
ISC_TIMESTAMP encodeTimestamp(const QDateTime& dt) {
    ISC_TIMESTAMP ts;
    const QDate d = dt.date();
    const QTime t = dt.time();
    ts.timestamp_date = util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
    ts.timestamp_time =
        util()->encodeTime(unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()),
                           unsigned(t.msec() * 10));
    return ts;
}

// Marked noreturn so callers can use it as a guard without a return after it.
[[noreturn]] void notPrepared() {
    throw Error(QStringLiteral("Istruzione SQL non preparata"));
}

} // namespace

// Holds the client-library handles behind a Statement; db and tr are borrowed and must outlive it.
struct Statement::Impl {
    Database* db;
    Transaction* tr;
    IStatement* stmt = nullptr;
    IResultSet* cursor = nullptr;
    IMessageMetadata* outMeta = nullptr;
    std::vector<unsigned char> outBuf;
    // Statement type reported by the server, used by execute() to choose between a cursor and a
    // single execution.
    unsigned type = 0;
    // What was prepared, to prepare it again on a new attachment of the same database.
    QString sql;
    ParamParsing parsing = ParamParsing::None;
    // The database's generation at prepare time; execute() compares it to detect a new attachment.
    quint64 generation = 0;

    // In the Firebird interface API a successful close() also disposes of the object, so release()
    // is only needed when close failed.
    void closeCursor() {
        if (!cursor)
            return;
        Status st;
        cursor->close(st.get());
        if (st.failed())
            cursor->release();
        cursor = nullptr;
    }
    // Handles of an attachment that is gone: freed on the client side only.
    void releaseDead() {
        if (cursor) {
            cursor->release();
            cursor = nullptr;
        }
        if (outMeta) {
            outMeta->release();
            outMeta = nullptr;
        }
        if (stmt) {
            stmt->release();
            stmt = nullptr;
        }
    }
    // Same pattern as closeCursor: a successful free() disposes of the statement, release() only
    // on failure. The cursor goes first because it belongs to the statement.
    void free() {
        closeCursor();
        if (outMeta) {
            outMeta->release();
            outMeta = nullptr;
        }
        if (stmt) {
            Status st;
            stmt->free(st.get());
            if (st.failed())
                stmt->release();
            stmt = nullptr;
        }
    }
    QString readBlob(ISC_QUAD id, bool text) const {
        Status st;
        IBlob* blob = db->handle()->openBlob(st.get(), tr->handle(), &id, 0, nullptr);
        st.check(*db);
        QByteArray bytes;
        char buf[16384];
        // Reads in 16384-byte pieces; OK and SEGMENT both carry data, any other result ends the
        // loop, either at the end of the blob or on an error left in st.
        for (;;) {
            unsigned got = 0;
            const int rc = blob->getSegment(st.get(), sizeof(buf), buf, &got);
            if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT) {
                bytes.append(buf, got);
                continue;
            }
            break;
        }
        // The blob is released before check throws, so a failed read does not leave the handle
        // open.
        if (st.failed()) {
            blob->release();
            st.check(*db);
        }
        blob->close(st.get());
        st.check(*db);
        // Text blobs go through the database codec; other subtypes map each byte to one character,
        // so binary data survives the round trip byte for byte.
        return text ? db->codec().decode(bytes) : QString::fromLatin1(bytes);
    }
    ISC_QUAD writeBlob(const QByteArray& bytes) const {
        Status st;
        ISC_QUAD id;
        IBlob* blob = db->handle()->createBlob(st.get(), tr->handle(), &id, 0, nullptr);
        st.check(*db);
        // Writes at most 32768 bytes per segment and stops at the first failure: 70000 bytes go as
        // 32768, 32768 and 4464.
        for (qsizetype off = 0; off < bytes.size() && !st.failed(); off += 32768) {
            const auto len = static_cast<unsigned>(std::min<qsizetype>(32768, bytes.size() - off));
            blob->putSegment(st.get(), len, bytes.constData() + off);
        }
        if (st.failed()) {
            blob->release();
            st.check(*db);
        }
        blob->close(st.get());
        st.check(*db);
        return id;
    }
};

// Only stores the borrowed pointers; nothing touches the server until prepare().
Statement::Statement(Database& db, Transaction& tr) : d_(std::make_unique<Impl>()) {
    d_->db = &db;
    d_->tr = &tr;
}

// A moved-from Statement keeps a null d_, which is why the destructor tests it.
Statement::Statement(Statement&& other) noexcept = default;

Statement::~Statement() noexcept {
    if (d_)
        d_->free();
}

bool Statement::prepared() const {
    return d_->stmt != nullptr;
}

QString Statement::plan() const {
    if (!prepared())
        notPrepared();
    Status st;
    // False asks for the plain plan rather than the detailed one; a null text yields an empty
    // string.
    const char* text = d_->stmt->getPlan(st.get(), false);
    st.check(*d_->db);
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

void Statement::prepare(const QStringList& lines, ParamParsing parsing) {
    // Lines are joined with CRLF, so {"SELECT X", "FROM T"} becomes "SELECT X\r\nFROM T".
    prepare(lines.join(QStringLiteral("\r\n")), parsing);
}

void Statement::prepare(const QString& sql, ParamParsing parsing) {
    // Everything from a previous prepare is dropped first, so a prepare that throws leaves the
    // statement unprepared, with no columns and no parameters.
    d_->free();
    columns_.clear();
    row_.clear();
    params_.clear();
    paramNames_.clear();
    eof_ = true;
    if (!d_->db->connected())
        throw Error(QStringLiteral("Database non connesso"));
    if (!d_->tr->active())
        throw Error(QStringLiteral("Transazione non attiva"));

    QString text = sql;
    // With named parsing the server receives the rewritten text and paramNames_ records which name
    // each position carries.
    if (parsing == ParamParsing::Named) {
        ParsedSql parsed = parseNamedParams(sql);
        text = parsed.sql;
        paramNames_ = parsed.names;
    }
    const QByteArray bytes = d_->db->codec().encode(text);
    // The text goes with its length: a NUL inside it is a character, never its end.
    Status st;
    // Dialect 3, with metadata fetched in the same round trip.
    IStatement* stmt = d_->db->handle()->prepare(st.get(), d_->tr->handle(),
                                                 static_cast<unsigned>(bytes.size()), bytes.constData(),
                                                 3, IStatement::PREPARE_PREFETCH_METADATA);
    st.check(*d_->db);
    d_->stmt = stmt;
    // The original text is kept, not the rewritten one, so a later re-prepare parses the names
    // again.
    d_->sql = sql;
    d_->parsing = parsing;
    d_->generation = d_->db->generation();
    d_->type = stmt->getType(st.get());
    IMessageMetadata* in = stmt->getInputMetadata(st.get());
    st.check(*d_->db);
    const int inCount = static_cast<int>(in->getCount(st.get()));
    in->release();
    // Names survive only when their count matches the server's: two parsed names against three
    // server parameters leave three empty names, and only positions will bind.
    if (paramNames_.size() != inCount) {
        // Without client parsing the parameters are plain "?" markers, known by position only.
        paramNames_.clear();
        for (int i = 0; i < inCount; ++i)
            paramNames_.append(QString());
    }
    params_.resize(inCount);

    d_->outMeta = stmt->getOutputMetadata(st.get());
    st.check(*d_->db);
    const unsigned outCount = d_->outMeta->getCount(st.get());
    for (unsigned i = 0; i < outCount; ++i) {
        ColumnInfo c;
        c.name = QString::fromUtf8(d_->outMeta->getAlias(st.get(), i));
        c.relation = QString::fromUtf8(d_->outMeta->getRelation(st.get(), i));
        // Clearing the low bit removes the nullable flag, so a nullable VARCHAR reports plain
        // SQL_VARYING.
        c.sqlType = static_cast<int>(d_->outMeta->getType(st.get(), i) & ~1u);
        c.subType = d_->outMeta->getSubType(st.get(), i);
        c.length = d_->outMeta->getLength(st.get(), i);
        c.scale = d_->outMeta->getScale(st.get(), i);
        c.charset = d_->outMeta->getCharSet(st.get(), i);
        c.nullable = d_->outMeta->isNullable(st.get(), i);
        columns_.append(c);
    }
    // Errors from the metadata calls in the loop are checked once here, after all columns are
    // read.
    st.check(*d_->db);
    // The output buffer is sized once per prepare and reused by every fetch.
    d_->outBuf.assign(d_->outMeta->getMessageLength(st.get()), 0);
    st.check(*d_->db);
}

int Statement::paramCount() const {
    return static_cast<int>(params_.size());
}

void Statement::setParam(const QString& name, Param value) {
    if (!prepared())
        notPrepared();
    const QString key = name.toUpper();
    // Every position with the same name is set, so ":A ... :A" gets the value in both places; the
    // call throws only when no position matched.
    bool found = false;
    for (int i = 0; i < paramNames_.size(); ++i)
        if (paramNames_[i] == key) {
            params_[i] = value;
            found = true;
        }
    if (!found)
        throw Error(QStringLiteral("Parametro %1 non presente nell'istruzione SQL").arg(name));
}

void Statement::setParam(int position, Param value) {
    if (!prepared())
        notPrepared();
    if (position < 0 || position >= params_.size())
        throw Error(QStringLiteral("Parametro %1 non presente nell'istruzione SQL").arg(position + 1));
    params_[position] = value;
}

void Statement::bind(const QString& name, qint64 value) { setParam(name, value); }
void Statement::bind(const QString& name, const QString& text) { setParam(name, text); }
void Statement::bind(const QString& name, const QDateTime& value) { setParam(name, value); }
void Statement::bindNull(const QString& name) { setParam(name, std::monostate{}); }
void Statement::bind(int position, qint64 value) { setParam(position, value); }
void Statement::bind(int position, const QString& text) { setParam(position, text); }
void Statement::bindNull(int position) { setParam(position, std::monostate{}); }

void Statement::execute() {
    if (!prepared())
        notPrepared();
    // prepare() clears params_, so the bound values are copied first and put back only when the
    // new preparation has the same parameter count.
    if (d_->generation != d_->db->generation()) {
        // The database was attached anew since: the old handle is dead; prepare the same text
        // on the new attachment and keep the values bound.
        const QList<Param> bound = params_;
        d_->releaseDead();
        prepare(d_->sql, d_->parsing);
        if (bound.size() == params_.size())
            params_ = bound;
    }
    // A cursor from an earlier execution is closed before the new one starts.
    d_->closeCursor();
    row_.clear();
    eof_ = true;

    Status st;
    // The input message is described by us: integers as BIGINT, texts as VARCHAR in the
    // statement's own character set, text for BLOB parameters written as a blob first.
    IMessageMetadata* described = d_->stmt->getInputMetadata(st.get());
    st.check(*d_->db);
    const unsigned n = static_cast<unsigned>(params_.size());
    IMetadataBuilder* b = master()->getMetadataBuilder(st.get(), n);
    st.check(*d_->db);
    // Encoded texts are kept per position, because the second loop copies them into the message
    // after the metadata is built.
    std::vector<QByteArray> texts(n);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned dtype = described->getType(st.get(), i) & ~1u;
        const Param& p = params_[int(i)];
        if (std::holds_alternative<qint64>(p)) {
            // Adding 1 sets the nullable bit, so the null flag written later is honored.
            b->setType(st.get(), i, SQL_INT64 + 1);
            b->setScale(st.get(), i, 0);
        } else if (std::holds_alternative<QDateTime>(p)) {
            b->setType(st.get(), i, SQL_TIMESTAMP + 1);
        } else if (std::holds_alternative<QString>(p) && dtype == SQL_BLOB) {
            texts[i] = d_->db->codec().encode(std::get<QString>(p));
            b->setType(st.get(), i, SQL_BLOB + 1);
            b->setSubType(st.get(), i, described->getSubType(st.get(), i));
        } else if (std::holds_alternative<QString>(p)) {
            texts[i] = d_->db->codec().encode(std::get<QString>(p));
            b->setType(st.get(), i, SQL_VARYING + 1);
            // At least 1 byte, so an empty string still gets a valid VARCHAR length.
            b->setLength(st.get(), i, std::max<unsigned>(1, unsigned(texts[i].size())));
            const bool textual = dtype == SQL_TEXT || dtype == SQL_VARYING;
            // Text columns get the server's declared character set; other described types get
            // character set 0.
            b->setCharSet(st.get(), i, textual ? described->getCharSet(st.get(), i) : 0);
        } else {
            // NULL: keep the described type, only the flag matters.
            b->setType(st.get(), i, described->getType(st.get(), i) | 1u);
            b->setLength(st.get(), i, described->getLength(st.get(), i));
            b->setScale(st.get(), i, described->getScale(st.get(), i));
            b->setSubType(st.get(), i, described->getSubType(st.get(), i));
            b->setCharSet(st.get(), i, described->getCharSet(st.get(), i));
        }
    }
    described->release();
    IMessageMetadata* inMeta = b->getMetadata(st.get());
    b->release();
    st.check(*d_->db);
    // Zero-filled, so anything not written below stays zero.
    std::vector<unsigned char> inBuf(inMeta->getMessageLength(st.get()), 0);
    try {
        for (unsigned i = 0; i < n; ++i) {
            unsigned char* at = inBuf.data() + inMeta->getOffset(st.get(), i);
            auto* nullFlag = reinterpret_cast<short*>(inBuf.data() + inMeta->getNullOffset(st.get(), i));
            const Param& p = params_[int(i)];
            *nullFlag = std::holds_alternative<std::monostate>(p) ? -1 : 0;
            if (auto* v = std::get_if<qint64>(&p)) {
                std::memcpy(at, v, sizeof(qint64));
            } else if (auto* dt = std::get_if<QDateTime>(&p)) {
                const ISC_TIMESTAMP ts = encodeTimestamp(*dt);
                std::memcpy(at, &ts, sizeof ts);
            } else if (std::holds_alternative<QString>(p)) {
                if ((inMeta->getType(st.get(), i) & ~1u) == SQL_BLOB) {
                    // The blob is created and filled in the statement's transaction before the
                    // statement runs; only its id goes into the message.
                    const ISC_QUAD id = d_->writeBlob(texts[i]);
                    std::memcpy(at, &id, sizeof id);
                } else {
                    // VARCHAR layout: a 2-byte length, then the bytes, so "abc" is stored as 3
                    // followed by a, b, c.
                    const auto len = static_cast<unsigned short>(texts[i].size());
                    std::memcpy(at, &len, sizeof len);
                    std::memcpy(at + sizeof len, texts[i].constData(), len);
                }
            }
        }
        st.check(*d_->db);

        // Only SELECT and SELECT FOR UPDATE open a cursor; anything else runs once.
        const bool yieldsRows =
            d_->type == isc_info_sql_stmt_select || d_->type == isc_info_sql_stmt_select_for_upd;
        if (yieldsRows) {
            d_->cursor = d_->stmt->openCursor(st.get(), d_->tr->handle(), inMeta, inBuf.data(),
                                              d_->outMeta, 0);
            // A failed open may still return a pointer; it is cleared so closeCursor never touches
            // it.
            if (st.failed())
                d_->cursor = nullptr;
            st.check(*d_->db);
            inMeta->release();
            inMeta = nullptr;
            // The first row is fetched right away, so eof() tells at once whether there is any
            // row.
            next();
        } else {
            // Statements such as EXECUTE PROCEDURE return a single output row without a cursor;
            // that row is decoded here and eof is cleared.
            const bool hasOutput = !columns_.isEmpty();
            d_->stmt->execute(st.get(), d_->tr->handle(), inMeta, inBuf.data(),
                              hasOutput ? d_->outMeta : nullptr,
                              hasOutput ? d_->outBuf.data() : nullptr);
            st.check(*d_->db);
            inMeta->release();
            inMeta = nullptr;
            if (hasOutput) {
                fetchRow();
                eof_ = false;
            }
        }
    } catch (...) {
        if (inMeta)
            inMeta->release();
        throw;
    }
}

bool Statement::next() {
    if (!d_->cursor) {
        eof_ = true;
        return false;
    }
    Status st;
    const int rc = d_->cursor->fetchNext(st.get(), d_->outBuf.data());
    st.check(*d_->db);
    // Only RESULT_OK carries a row; any other result that is not an error ends the fetch and
    // clears the row.
    if (rc != IStatus::RESULT_OK) {
        eof_ = true;
        row_.clear();
        return false;
    }
    fetchRow();
    eof_ = false;
    return true;
}

void Statement::fetchRow() {
    Status st;
    row_.clear();
    row_.reserve(columns_.size());
    for (int i = 0; i < columns_.size(); ++i) {
        const ColumnInfo& c = columns_[i];
        const unsigned char* at = d_->outBuf.data() + d_->outMeta->getOffset(st.get(), unsigned(i));
        const auto* nullFlag =
            reinterpret_cast<const short*>(d_->outBuf.data() + d_->outMeta->getNullOffset(st.get(), unsigned(i)));
        // A non-zero null flag makes the value an invalid QVariant, which isNull() and asInteger()
        // treat as NULL.
        if (*nullFlag) {
            row_.append(QVariant());
            continue;
        }
        const bool octets = c.charset == 1;  // OCTETS: bytes, not text
        switch (c.sqlType) {
        case SQL_TEXT: {
            const auto* p = reinterpret_cast<const char*>(at);
            if (octets) {
                row_.append(QVariant(QByteArray(p, c.length)));
                break;
            }
            QString text = d_->db->codec().decode(p, c.length);
            // A UTF8 CHAR(n) is padded to 4n bytes: keep its n characters.
            if (c.charset == 4 && text.size() > qsizetype(c.length / 4))
                text.truncate(qMax<qsizetype>(c.length / 4, text.trimmed().size()));
            row_.append(QVariant(text));
            break;
        }
        case SQL_VARYING: {
            unsigned short len;
            std::memcpy(&len, at, sizeof len);
            const auto* p = reinterpret_cast<const char*>(at + sizeof len);
            row_.append(octets ? QVariant(QByteArray(p, len))
                               : QVariant(d_->db->codec().decode(p, len)));
            break;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            qint64 v = 0;
            if (c.sqlType == SQL_SHORT) {
                short s;
                std::memcpy(&s, at, sizeof s);
                v = s;
            } else if (c.sqlType == SQL_LONG) {
                qint32 l;
                std::memcpy(&l, at, sizeof l);
                v = l;
            } else {
                std::memcpy(&v, at, sizeof v);
            }
            if (c.scale < 0)
                row_.append(QVariant(double(v) / std::pow(10.0, -c.scale)));
            else
                row_.append(QVariant(v));
            break;
        }
        case SQL_FLOAT: {
            float f;
            std::memcpy(&f, at, sizeof f);
            row_.append(QVariant(double(f)));
            break;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double f;
            std::memcpy(&f, at, sizeof f);
            row_.append(QVariant(f));
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, at, sizeof ts);
            row_.append(QVariant(decodeTimestamp(ts)));
            break;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE dt;
            std::memcpy(&dt, at, sizeof dt);
            unsigned y, m, d;
            util()->decodeDate(dt, &y, &m, &d);
            row_.append(QVariant(QDate(int(y), int(m), int(d))));
            break;
        }
        case SQL_TYPE_TIME: {
            ISC_TIME t;
            std::memcpy(&t, at, sizeof t);
            unsigned h, mi, s, frac;
            util()->decodeTime(t, &h, &mi, &s, &frac);
            row_.append(QVariant(QTime(int(h), int(mi), int(s), int(frac / 10))));
            break;
        }
        case SQL_BOOLEAN:
            // Only the first byte is read; any non-zero value is true.
            row_.append(QVariant(*at != 0));
            break;
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, at, sizeof id);
            // Subtype 1 is decoded as text through the codec; other blobs are read byte for byte.
            row_.append(QVariant(d_->readBlob(id, c.subType == 1)));
            break;
        }
        default:
            // An unhandled type throws in the middle of the row, naming the type and the column.
            throw Error(QStringLiteral("Tipo di colonna %1 non gestito (%2)").arg(c.sqlType).arg(c.name));
        }
    }
    // Catches errors left in st by the offset calls above.
    st.check(*d_->db);
}

// The prepared statement stays; only the cursor and current row go, so execute() can run it again.
void Statement::close() {
    d_->closeCursor();
    row_.clear();
    eof_ = true;
}

std::optional<int> Statement::findColumn(const QString& name) const {
    // Case-insensitive; with duplicate aliases the first column wins.
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return std::nullopt;
}

int Statement::columnIndex(const QString& name) const {
    if (auto i = findColumn(name))
        return *i;
    throw Error(QStringLiteral("Colonna %1 non trovata").arg(name));
}

const QVariant& Statement::value(int index) const {
    // After eof row_ is empty, so this range check also covers having no current row.
    if (index < 0 || index >= row_.size())
        throw Error(QStringLiteral("Nessuna riga corrente"));
    return row_[index];
}

qint64 Statement::asInteger(int index) const {
    const QVariant& v = value(index);
    if (v.isNull())
        return 0;
    // Scaled numerics come back as double and are rounded: 123.45 gives 123.
    if (v.typeId() == QMetaType::Double)
        return qRound64(v.toDouble());
    bool ok = false;
    const qint64 r = v.toLongLong(&ok);
    // Values that cannot be converted, such as the text "abc", throw with the column's name; a
    // text such as "12" converts to 12.
    if (!ok)
        throw Error(QStringLiteral("Valore \"%1\" non numerico (colonna %2)")
                        .arg(v.toString(), columns_[index].name));
    return r;
}

QString Statement::asText(int index) const {
    const QVariant& v = value(index);
    // NULL gives an empty string rather than a null-looking text.
    if (v.isNull())
        return {};
    return v.toString();
}

QDateTime Statement::asDateTime(int index) const {
    const QVariant& v = value(index);
    // A DATE column becomes midnight of that day; other values convert through QVariant, so NULL
    // gives an invalid QDateTime.
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return v.toDateTime();
}

} // namespace fb
