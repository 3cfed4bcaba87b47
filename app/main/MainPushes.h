#pragma once
// TMainPushes: the main window's pushed information. It owns the window's message receiver
// msgrcvr1 (a child of the window), activates it on the data module's connection and registers
// the connection for pushes once the window is shown. Each pushed plug-in message runs the cache
// removal it carries (only the removal of one entry by its key), stores its rows in the local
// cache and puts them on top of the grid when the list of their kind is shown. The rows are
// decoded once, by the receiver, and that set is what is stored and shown.
//
// User-interface thread only. Storing rows keeps the event loop running; the window may be
// closed meanwhile, and then nothing more is done.
#include <QString>

class TMainForm;
class TMsgReceiver;
class TRecordSet;
class TVxParcel;

class TMainPushes {
public:
    // The task time-out of the receiver's own tasks (the stored message ids).
    static constexpr int kReceiverTaskTimeout = 15;

    explicit TMainPushes(TMainForm& form);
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

    void GridAddNewSource(TRecordSet& records);
    void GridAddNewCar(TRecordSet& records);
    void GridAddNewSpecial(TRecordSet& records);

private:
    void GridAddNew(const QString& kind, TRecordSet& records);

    TMainForm& m_form;
    TMsgReceiver* m_receiver = nullptr;
    bool m_active = false;
};
