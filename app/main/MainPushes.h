#pragma once
// TMainPushes: the main window's pushed information. It owns the window's message receiver
// msgrcvr1 (a child of the window), activates it on the data module's connection and registers
// the connection for pushes once the window is shown. A pushed plug-in message carries the changes
// of one information table: the removal of the entries deleted or edited (a cache statement by
// their keys) and the rows inserted or edited. It runs the removal on the cache (only that form of
// statement), stores the rows and hands both to the lists, which show them at once. An edit
// removes the old entry and brings it back, under its key or a new one; the keys removed and not
// brought back are deleted entries, reported through OnEntriesDeleted. The rows
// are decoded once, by the receiver, and that set is what is stored and shown.
//
// User-interface thread only. Storing rows keeps the event loop running; the window may be
// closed meanwhile, and then nothing more is done.
#include <QString>

#include <functional>
#include <vector>

class TMainForm;
class TMainLists;
class TMsgReceiver;
class TRecordSet;
class TVxParcel;

class TMainPushes {
public:
    // The task time-out of the receiver's own tasks (the stored message ids).
    static constexpr int kReceiverTaskTimeout = 15;

    // Both must outlive this object.
    TMainPushes(TMainForm& form, TMainLists& lists);
    ~TMainPushes();
    TMainPushes(const TMainPushes&) = delete;
    TMainPushes& operator=(const TMainPushes&) = delete;

    TMsgReceiver* Receiver() const { return m_receiver; }
    // True once the receiver is active and the connection carries the push property.
    bool Active() const { return m_active; }
    // Attaches the receiver to the data module's connection and, logged in, asks the server to
    // push new information to it (task 115). Failures are logged; pushes then stay off.
    void ActivatePushes();

    // A pushed plug-in message: its body and the body's rows (null: none).
    void PluginMessage(const TVxParcel& body, TRecordSet* records);
    // The same for a body whose rows are still in it (decoded here, once).
    void PluginMessage(const TVxParcel& body);

    // Entries of a kind ("1" cargo, "2" vehicle, "3" special line) deleted on the server: their
    // detail views say so. Called after the cache and the lists have let them go.
    std::function<void(const QString& kind, const std::vector<qint64>& keys)> OnEntriesDeleted;
    // A push telling this user that an entry met one of his subscriptions (the node has written
    // his site message by then); it carries no rows for the lists.
    std::function<void()> OnSubscriptionMatch;

    // New rows of a kind, as a push brings them, for the list shown.
    void GridAddNewSource(TRecordSet& records);
    void GridAddNewCar(TRecordSet& records);
    void GridAddNewSpecial(TRecordSet& records);

private:
    void GridAddNew(const QString& kind, TRecordSet& records);

    TMainForm& m_form;
    TMainLists& m_lists;
    TMsgReceiver* m_receiver = nullptr;
    bool m_active = false;
};
