#pragma once
// Sending a publish or a message now, or keeping it in the outbox when the client cannot reach
// the server. The windows submit through Submit; the start sequence hands ServerSender to
// TOutbox::Flush once the client is logged in (again). User-interface thread only.

#include "Outbox.h"

#include <string>

class QWidget;
class TDllPlugin;
class TServerCall;
class TUserConnection;

namespace OutboxSend {

// One send over the components, with what it came to: NotSent when the connection is not logged
// in or the call never left the client, InDoubt when the exchange failed on the connection.
// newId: the new row's key of an Add (may stay empty).
TOutbox::TSendOutcome Send(TDllPlugin* plugin, TUserConnection* connection, const TOutboxItem& item,
                           std::string* newId = nullptr);

// The sender for TOutbox::Flush over the components (not owned; they must outlive the flush).
TOutbox::Sender ServerSender(TDllPlugin* plugin, TUserConnection* connection);

enum class TSubmitted {
    Sent,      // the server has it
    Kept,      // in the outbox, to be sent (or checked) after reconnecting; the user was told
    Failed,    // the server refused it, or it could not be kept; the caller says so
    Declined,  // the user chose not to keep it; nothing more to say
};
struct TSubmitOutcome {
    TSubmitted result = TSubmitted::Failed;
    QString reason;  // the server's error code and text when Failed
};
// Sends the item; when the client is offline, asks whether to keep it in the outbox ("保存到发件箱")
// and does so. item.userId, kind, summary, call and statements must be set.
TSubmitOutcome Submit(QWidget* parent, TDllPlugin* plugin, TUserConnection* connection,
                      const TOutboxItem& item, std::string* newId = nullptr, TOutbox* outbox = nullptr);

}  // namespace OutboxSend
