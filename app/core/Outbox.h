#pragma once
// The outbox: publishes and messages the user submitted while the client could not reach the
// server, kept in <program directory>/Outbox.json (owner-only, written whole through TSafeFile) and
// sent once the client is connected again.
//
// Nothing is sent twice without the user's say. Before an item is sent it is marked "sending" on
// disk; a send that succeeded removes it. An item still marked "sending" when the file is read
// again (the program ended during the send, or its removal could not be written) may have reached
// the server: it is shown as in doubt and never sent again by itself; the user checks and chooses
// Retry or Cancel. A send whose connection broke during the exchange is in doubt for the same
// reason. Only an item that certainly never left the client (not connected, nothing sent) goes
// back to pending and is sent by the next Flush.
//
// Every call reads the file afresh and writes it back whole, so several instances over one file
// agree. A file that cannot be parsed is set aside beside it (Outbox.json.damaged-<time>),
// reported, and a new one started. User-interface thread only.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

enum class TOutboxKind { Source, Car, Special, Sms, SiteMessage };

struct TOutboxItem {
    enum class State { Pending, Sending, InDoubt, Refused };
    enum class Call { Add, Edit, Exec };  // TServerCall::Add, Edit (delete + insert), Exec

    QString id;          // given by Enqueue
    std::string userId;  // the session user who typed it; only his session sends it
    TOutboxKind kind = TOutboxKind::Source;
    QString summary;  // what the outbox window lists: "货源：钢材"
    Call call = Call::Add;
    std::string statement;        // quoted, ready to send
    std::string deleteStatement;  // for Edit
    QDateTime queued;
    State state = State::Pending;
    QString reason;  // why it is in doubt or was refused
};

class TOutbox {
public:
    static constexpr const char* kFileName = "Outbox.json";

    // What a send came to.
    enum class TSendResult {
        Sent,
        NotSent,  // not connected: nothing left the client
        InDoubt,  // the connection failed during the exchange: the server may have it
        Refused,  // the server answered with an error
    };
    struct TSendOutcome {
        TSendResult result = TSendResult::NotSent;
        QString reason;
    };
    using Sender = std::function<TSendOutcome(const TOutboxItem& item)>;

    explicit TOutbox(const QString& programDir);

    // Keeps the item (state Pending, or InDoubt with its reason when the send may have reached the
    // server); false, with ErrorText, when the file could not be written.
    bool Enqueue(TOutboxItem item);
    // The user's items (every user's when userId is empty), oldest first.
    std::vector<TOutboxItem> Items(const std::string& userId = {}) const;
    bool Cancel(const QString& id);
    // The user has checked an item in doubt or refused and wants it sent: back to Pending.
    bool Retry(const QString& id);

    // Sends userId's pending items, oldest first, through sender; stops at the first that could not
    // be sent for the connection. Returns how many were sent. Called when the client is connected
    // (again).
    int Flush(const std::string& userId, const Sender& sender);
    // Flush, then a line for the status bar on what went and what waits for the user; empty when
    // the user's outbox was and is empty.
    QString FlushReport(const std::string& userId, const Sender& sender);

    const QString& FileName() const { return m_fileName; }
    // Why the last change could not be kept; empty after one that was.
    const QString& ErrorText() const { return m_error; }

    static QString StateText(TOutboxItem::State state);

private:
    std::vector<TOutboxItem> Load() const;
    bool Save(const std::vector<TOutboxItem>& items);
    // Loads, lets change() edit the list, saves when change() returns true.
    bool Change(const std::function<bool(std::vector<TOutboxItem>&)>& change);
    int FlushPending(const std::string& userId, const Sender& sender);

    QString m_fileName;
    QString m_error;
    // Sent in this run, though the file may still list them (their removal could not be written).
    std::set<QString> m_settled;
    bool m_flushing = false;
};

// The outbox of the program directory.
TOutbox& AppOutbox();
