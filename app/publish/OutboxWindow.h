#pragma once
// TFrmOutbox ("发件箱"): the logged-in user's publishes and messages kept while the client was
// offline, with their state. The user may delete an item, or, for one in doubt or refused, send
// it again after checking (it goes back to pending and, when a sender is set and the client is
// connected, is sent at once). The window lists; TOutbox keeps and sends. User-interface thread.
#include "Outbox.h"

#include <QDialog>

#include <string>

class QPushButton;
class QTableWidget;

class TFrmOutbox : public QDialog {
public:
    // outbox: not owned; the program directory's when null. userId: whose items are listed.
    TFrmOutbox(QWidget* parent, TOutbox* outbox, std::string userId);

    // Used by "重新发送" to send right away; without one the item waits for the next flush.
    void SetSender(TOutbox::Sender sender) { m_sender = std::move(sender); }

    void Refresh();
    void btnDeleteClick();
    void btnRetryClick();

    QTableWidget* lvItems = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnRetry = nullptr;
    QPushButton* btnClose = nullptr;

private:
    QString SelectedId() const;

    TOutbox* m_outbox;
    std::string m_userId;
    TOutbox::Sender m_sender;
};

// Registers "TFrmOutbox" with the window openers (WindowOpeners.h): the data module's session
// user and components.
void InstallOutboxWindow();
