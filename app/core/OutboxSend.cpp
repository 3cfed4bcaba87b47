/*
 * Sends one outbox item through TServerCall and sorts a failure into not sent, in doubt or
 * refused, going by the error code and by whether the connection is still logged in. ServerSender
 * wraps Send for TOutbox::Flush. Submit sends at once and, for a not-sent or in-doubt result, asks
 * the user and then enqueues the item with the matching state.
 */
#include "OutboxSend.h"

#include "AppMessage.h"
#include "DataHelpers.h"
#include "DllPlugin.h"
#include "ServerCall.h"
#include "UserConnection.h"

namespace OutboxSend {

TOutbox::TSendOutcome Send(TDllPlugin* plugin, TUserConnection* connection, const TOutboxItem& item,
                           std::string* newId)
{
    using R = TOutbox::TSendResult;
    // With no plugin, no connection or no login, no call is attempted.
    if (!plugin || !connection || !connection->LoggedIn())
        return {R::NotSent, QStringLiteral("未连接服务器")};
    TServerCall server(plugin, connection);
    bool ok = false;
    switch (item.call) {
        case TOutboxItem::Call::Add:
            // Only Add can report the new row's key.
            ok = server.Add(item.statement, newId);
            break;
        case TOutboxItem::Call::Edit:
            ok = server.Edit(item.deleteStatement, item.statement);
            break;
        case TOutboxItem::Call::Exec:
            ok = server.Exec(item.statement);
            break;
    }
    if (ok) return {R::Sent, {}};
    // Formatted as "<code>-<text>".
    const QString reason = QString::fromStdString(server.ErrorCode() + "-" + server.ErrorText());
    // "Not ready": refused before anything was written to the connection.
    if (server.ErrorCode() == TDllPlugin::kErrNotReady) return {R::NotSent, reason};
    // The request may have gone out when there was a communication error or when the connection is
    // no longer logged in after the call.
    if (server.ErrorCode() == TDllPlugin::kErrCommunication || !connection->LoggedIn())
        return {R::InDoubt, QStringLiteral("发送时连接中断，服务器可能已收到（%1）").arg(reason)};
    // Any other error counts as the server's refusal.
    return {R::Refused, reason};
}

TOutbox::Sender ServerSender(TDllPlugin* plugin, TUserConnection* connection)
{
    // newId is not passed, so keys of rows added during a flush are not kept.
    return [plugin, connection](const TOutboxItem& item) { return Send(plugin, connection, item); };
}

TSubmitOutcome Submit(QWidget* parent, TDllPlugin* plugin, TUserConnection* connection,
                      const TOutboxItem& item, std::string* newId, TOutbox* outbox)
{
    using R = TOutbox::TSendResult;
    const TOutbox::TSendOutcome outcome = Send(plugin, connection, item, newId);
    if (outcome.result == R::Sent) return {TSubmitted::Sent, {}};
    // A refusal returns Failed with the server's reason and never offers the outbox.
    if (outcome.result == R::Refused) return {TSubmitted::Failed, outcome.reason};

    const bool doubt = outcome.result == R::InDoubt;
    const QString question =
        doubt ? QStringLiteral(
                    "提交时与服务器的连接中断，无法确定服务器是否已收到。\n"
                    "是否保存到发件箱？连接恢复后请先核对，再在发件箱中选择重新发送或删除。")
              : QStringLiteral("当前未连接服务器，未能提交。\n是否保存到发件箱？连接恢复后将自动发送。");
    if (!AppMessage::Confirm(parent, question, QStringLiteral("保存到发件箱")))
        return {TSubmitted::Declined, {}};

    TOutboxItem kept = item;
    // Enqueue keeps InDoubt and turns anything else into Pending. A not-sent item is therefore
    // sent by the next Flush, while an in-doubt one waits for Retry.
    if (doubt) {
        kept.state = TOutboxItem::State::InDoubt;
        kept.reason = outcome.reason;
    }
    TOutbox& box = outbox ? *outbox : AppOutbox();
    if (!box.Enqueue(kept)) {
        AppMessage::Warn(parent, box.ErrorText(), QStringLiteral("保存到发件箱"));
        // The warning is already shown here, so the result is Declined.
        return {TSubmitted::Declined, {}};
    }
    WriteTextLog(DateTimeText() + ":已保存到发件箱：" + kept.summary.toStdString());
    AppMessage::Show(parent, doubt
                                 ? QStringLiteral("已保存到发件箱（状态未知），连接恢复后请在发件箱中核对。")
                                 : QStringLiteral("已保存到发件箱，连接恢复后将自动发送。"));
    return {TSubmitted::Kept, {}};
}

}  // namespace OutboxSend
