/*
 * Keeps the outbox as a JSON object holding a "format" number and an "items" array, and converts
 * each item to and from an object through name tables for its enumerations. Each public change
 * goes through Change. It reads the file afresh, sets a damaged file aside, lets a callback edit
 * the loaded list, and writes the whole list back only when the callback returns true. Flush
 * repeatedly marks the user's oldest pending item as sending on disk, hands it to the sender, and
 * then drops it or records the outcome. m_settled covers a successful send whose removal could not
 * be written, and m_flushing keeps a nested flush from starting.
 */
#include "Outbox.h"

#include "DataHelpers.h"
#include "SafeFile.h"
#include "Settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace {

// Every save writes this number as "format"; Load does not check it.
constexpr int kFormat = 1;

// The names the file uses for each enumeration.
template <class T>
struct TName {
    T value;
    const char* name;
};
// Each table pairs a value with its name in the file. NameOf gives an empty string for an unlisted
// value, and since no entry has an empty name, ValueOf rejects that name, so such an entry would
// be dropped on the next load.
constexpr TName<TOutboxKind> kKinds[] = {
    {TOutboxKind::Source, "source"}, {TOutboxKind::Car, "car"},          {TOutboxKind::Special, "special"},
    {TOutboxKind::Sms, "sms"},       {TOutboxKind::SiteMessage, "site"},
};
constexpr TName<TOutboxItem::State> kStates[] = {
    {TOutboxItem::State::Pending, "pending"},
    {TOutboxItem::State::Sending, "sending"},
    {TOutboxItem::State::InDoubt, "in-doubt"},
    {TOutboxItem::State::Refused, "refused"},
};
constexpr TName<TOutboxItem::Call> kCalls[] = {
    {TOutboxItem::Call::Add, "add"},
    {TOutboxItem::Call::Edit, "edit"},
    {TOutboxItem::Call::Exec, "exec"},
};

template <class T, std::size_t N>
QString NameOf(const TName<T> (&table)[N], T value)
{
    for (const TName<T>& entry : table)
        if (entry.value == value) return QLatin1String(entry.name);
    return {};
}

// False for a name the table does not know.
template <class T, std::size_t N>
bool ValueOf(const TName<T> (&table)[N], const QString& name, T& value)
{
    // The comparison is exact and case-sensitive, so "Pending" does not match "pending".
    for (const TName<T>& entry : table) {
        if (name != QLatin1String(entry.name)) continue;
        value = entry.value;
        return true;
    }
    return false;
}

// QString::fromStdString reads the bytes as UTF-8.
QString FromUtf8(const std::string& s)
{
    return QString::fromStdString(s);
}

QJsonObject ToJson(const TOutboxItem& item)
{
    QJsonObject o;
    o["id"] = item.id;
    o["userId"] = FromUtf8(item.userId);
    o["kind"] = NameOf(kKinds, item.kind);
    o["summary"] = item.summary;
    o["call"] = NameOf(kCalls, item.call);
    o["statement"] = FromUtf8(item.statement);
    // deleteStatement and reason are left out when empty; FromJson reads a missing key as an empty
    // string, so both come back unchanged.
    if (!item.deleteStatement.empty()) o["deleteStatement"] = FromUtf8(item.deleteStatement);
    // Qt::ISODate carries seconds but no milliseconds, so a reloaded queued time can be up to a
    // second earlier than the one in memory.
    o["queued"] = item.queued.toString(Qt::ISODate);
    o["state"] = NameOf(kStates, item.state);
    if (!item.reason.isEmpty()) o["reason"] = item.reason;
    return o;
}

// Nothing for an entry that cannot be sent as it stands (an unknown kind or call, no statement).
std::optional<TOutboxItem> FromJson(const QJsonObject& o)
{
    TOutboxItem item;
    item.id = o["id"].toString();
    item.userId = o["userId"].toString().toStdString();
    item.summary = o["summary"].toString();
    item.statement = o["statement"].toString().toStdString();
    item.deleteStatement = o["deleteStatement"].toString().toStdString();
    // A missing or malformed time gives an invalid QDateTime, and the item is still accepted.
    item.queued = QDateTime::fromString(o["queued"].toString(), Qt::ISODate);
    item.reason = o["reason"].toString();
    // An entry with an unknown kind, call or state is skipped. Change writes back only what Load
    // returned, so that entry is gone from the file after the next save.
    if (!ValueOf(kKinds, o["kind"].toString(), item.kind) ||
        !ValueOf(kCalls, o["call"].toString(), item.call) ||
        !ValueOf(kStates, o["state"].toString(), item.state))
        return std::nullopt;
    if (item.id.isEmpty() || item.statement.empty()) return std::nullopt;
    // An Edit cannot be replayed without the statement that deletes the old row.
    if (item.call == TOutboxItem::Call::Edit && item.deleteStatement.empty()) return std::nullopt;
    return item;
}

// Goes both to Qt's warning output and to the text log, prefixed with the current time.
void Log(const QString& text)
{
    qWarning("%s", qUtf8Printable(text));
    WriteTextLog(DateTimeText() + ":" + text.toStdString());
}

}  // namespace

// A slash is added only when missing, so "dir" and "dir/" give the same path.
TOutbox::TOutbox(const QString& programDir)
    : m_fileName((programDir.endsWith(u'/') ? programDir : programDir + u'/') + QLatin1String(kFileName))
{
}

QString TOutbox::StateText(TOutboxItem::State state)
{
    switch (state) {
        case TOutboxItem::State::Pending:
            return QStringLiteral("待发送");
        case TOutboxItem::State::Sending:
            return QStringLiteral("发送中");
        case TOutboxItem::State::InDoubt:
            return QStringLiteral("状态未知，请核对");
        case TOutboxItem::State::Refused:
            return QStringLiteral("被拒绝");
    }
    return {};
}

std::vector<TOutboxItem> TOutbox::Load() const
{
    std::vector<TOutboxItem> items;
    QFile file(m_fileName);
    // A missing or unreadable file reads as an empty outbox. So does an unparsable one, because
    // object() of an invalid document is empty.
    if (!file.open(QIODevice::ReadOnly)) return items;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    for (const QJsonValue& value : document.object()["items"].toArray()) {
        std::optional<TOutboxItem> item = FromJson(value.toObject());
        // Items sent in this run are hidden. This is what lets a no-op Change drop them from the
        // file after a send.
        if (!item || m_settled.count(item->id)) continue;
        // Marked before a send that never reported back: the server may have it.
        if (item->state == TOutboxItem::State::Sending) {
            item->state = TOutboxItem::State::InDoubt;
            item->reason = QStringLiteral("发送时程序中断，服务器可能已收到");
        }
        items.push_back(std::move(*item));
    }
    return items;
}

bool TOutbox::Save(const std::vector<TOutboxItem>& items)
{
    QJsonArray array;
    // Items are written in list order. That is the order Load returns, and it keeps Enqueue's
    // appends oldest first.
    for (const TOutboxItem& item : items) array.append(ToJson(item));
    QJsonObject root;
    root["format"] = kFormat;
    root["items"] = array;
    QString error;
    if (!TSafeFile::WriteWhole(m_fileName, QJsonDocument(root).toJson(), TSafeFile::Create::OwnerOnly,
                               &error)) {
        m_error = QStringLiteral("发件箱文件 %1 未能写入（%2）").arg(m_fileName, error);
        Log(m_error);
        return false;
    }
    m_error.clear();
    return true;
}

bool TOutbox::Change(const std::function<bool(std::vector<TOutboxItem>&)>& change)
{
    QFile file(m_fileName);
    // Only a file that exists but does not parse is set aside. A missing file goes straight to
    // Load, which gives an empty list.
    if (file.open(QIODevice::ReadOnly)) {
        QJsonParseError parse{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
        file.close();
        // A well-formed document whose top level is an array also counts as damaged.
        if (parse.error != QJsonParseError::NoError || !document.isObject()) {
            // Never written over: what it held may still be read by hand.
            const QString aside = m_fileName + QStringLiteral(".damaged-") +
                                  QDateTime::currentDateTime().toString("yyyyMMddHHmmss");
            // When the rename fails, nothing is loaded or written: the damaged content stays where
            // it is and the change is refused.
            if (!QFile::rename(m_fileName, aside)) {
                m_error = QStringLiteral("发件箱文件 %1 已损坏，且无法移开").arg(m_fileName);
                Log(m_error);
                return false;
            }
            Log(QStringLiteral("发件箱文件 %1 已损坏，已另存为 %2").arg(m_fileName, aside));
        }
    }
    // After a successful rename the file is gone, so Load gives an empty list and Save starts a
    // new file.
    std::vector<TOutboxItem> items = Load();
    // When the callback returns false, the file is not written and m_error keeps its earlier
    // value.
    if (!change(items)) return false;
    return Save(items);
}

bool TOutbox::Enqueue(TOutboxItem item)
{
    // A fresh id replaces whatever the caller set.
    item.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!item.queued.isValid()) item.queued = QDateTime::currentDateTime();
    // Of the caller's states, only InDoubt is kept; Sending and Refused become Pending.
    if (item.state != TOutboxItem::State::InDoubt) item.state = TOutboxItem::State::Pending;
    return Change([&](std::vector<TOutboxItem>& items) {
        items.push_back(item);
        return true;
    });
}

std::vector<TOutboxItem> TOutbox::Items(const std::string& userId) const
{
    std::vector<TOutboxItem> items = Load();
    // An empty userId keeps every user's items.
    if (!userId.empty())
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const TOutboxItem& item) { return item.userId != userId; }),
                    items.end());
    return items;
}

bool TOutbox::Cancel(const QString& id)
{
    return Change([&](std::vector<TOutboxItem>& items) {
        const auto at =
            std::find_if(items.begin(), items.end(), [&](const TOutboxItem& i) { return i.id == id; });
        // An unknown id writes nothing and returns false.
        if (at == items.end()) return false;
        items.erase(at);
        return true;
    });
}

bool TOutbox::Retry(const QString& id)
{
    return Change([&](std::vector<TOutboxItem>& items) {
        for (TOutboxItem& item : items) {
            if (item.id != id) continue;
            // Allowed from any state, so an in-doubt or refused item is sent by the next Flush.
            item.state = TOutboxItem::State::Pending;
            item.reason.clear();
            return true;
        }
        return false;
    });
}

int TOutbox::Flush(const std::string& userId, const Sender& sender)
{
    // A send may run the event loop, and a reconnect during it must not start a second flush.
    if (m_flushing) return 0;
    m_flushing = true;
    // TReset clears the flag on every way out of FlushPending, including an exception from the
    // sender.
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{m_flushing};
    return FlushPending(userId, sender);
}

int TOutbox::FlushPending(const std::string& userId, const Sender& sender)
{
    int sent = 0;
    for (;;) {
        // The oldest pending item of the user, marked as being sent before it goes.
        QString id;
        TOutboxItem next;
        const bool marked = Change([&](std::vector<TOutboxItem>& items) {
            for (TOutboxItem& item : items) {
                // The first match in file order is the user's oldest pending item. In-doubt and
                // refused items are skipped, so they never hold up the items after them.
                if (item.userId != userId || item.state != TOutboxItem::State::Pending) continue;
                item.state = TOutboxItem::State::Sending;
                id = item.id;
                next = item;
                return true;
            }
            return false;
        });
        // Nothing left, or the mark could not be written: without it a send could not be told apart
        // from one never made, so nothing goes.
        if (!marked) return sent;

        const TSendOutcome outcome = sender(next);
        if (outcome.result == TSendResult::Sent) {
            ++sent;
            // The item is settled before the write. The Load inside the no-op Change below skips
            // it, so that save drops it from the file.
            m_settled.insert(id);
            // Should this fail, the file still says "sending": the item comes back in doubt at the
            // next start, never pending.
            if (Change([&](std::vector<TOutboxItem>&) { return true; })) m_settled.erase(id);
            continue;
        }
        // A refused item does not stop the loop, but NotSent and InDoubt end the flush. For
        // example, with A, B and C pending and B refused, A and C are sent and 2 is returned.
        const bool stop = outcome.result != TSendResult::Refused;
        // The result is ignored. If this save fails, the file still says sending, and the item
        // reads as in doubt on the next load.
        Change([&](std::vector<TOutboxItem>& items) {
            for (TOutboxItem& item : items) {
                if (item.id != id) continue;
                item.reason = outcome.reason;
                switch (outcome.result) {
                    case TSendResult::NotSent:
                        item.state = TOutboxItem::State::Pending;
                        break;
                    case TSendResult::InDoubt:
                        item.state = TOutboxItem::State::InDoubt;
                        break;
                    // Only Refused reaches this case, because Sent continued the loop above.
                    default:
                        item.state = TOutboxItem::State::Refused;
                        break;
                }
            }
            return true;
        });
        if (stop) return sent;
    }
}

QString TOutbox::FlushReport(const std::string& userId, const Sender& sender)
{
    // The counts are taken after the flush, so the line reports what still waits.
    const int sent = Flush(userId, sender);
    int pending = 0, doubtful = 0, refused = 0;
    for (const TOutboxItem& item : Items(userId)) {
        if (item.state == TOutboxItem::State::Pending) ++pending;
        if (item.state == TOutboxItem::State::InDoubt) ++doubtful;
        if (item.state == TOutboxItem::State::Refused) ++refused;
    }
    QStringList parts;
    if (sent) parts << QStringLiteral("已发送 %1 项").arg(sent);
    if (pending) parts << QStringLiteral("%1 项待发送").arg(pending);
    if (doubtful) parts << QStringLiteral("%1 项状态未知，请核对").arg(doubtful);
    if (refused) parts << QStringLiteral("%1 项被拒绝").arg(refused);
    // The result is empty when nothing was sent and nothing remains.
    if (parts.isEmpty()) return {};
    return QStringLiteral("发件箱：") + parts.join(QStringLiteral("；"));
}

TOutbox& AppOutbox()
{
    static TOutbox* outbox = nullptr;
    static QString dir;
    // Follows a program directory set later (tests).
    if (!outbox || dir != Settings::ProgramDirectory()) {
        delete outbox;
        dir = Settings::ProgramDirectory();
        outbox = new TOutbox(dir);
    }
    return *outbox;
}
