/*
 * Takes the messages the server pushes to the main window and turns them into changes of the local
 * cache and of the shown lists. ActivatePushes hooks the message receiver to the user connection
 * and asks for pushes. Each message then goes through PluginMessage: a deletion statement is
 * parsed and run on the cache, and pushed rows are stored. The resulting TPushedChange is handed
 * to TMainLists::EntriesChanged, and OnEntriesDeleted is told which keys left. The GridAddNew...
 * methods feed rows from elsewhere into the same lists path without touching the cache.
 */
#include "MainPushes.h"

#include "CacheDb.h"
#include "CacheInsert.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "MainListQueries.h"
#include "MainLists.h"
#include "MsgReceiver.h"
#include "RecordSet.h"
#include "UserConnection.h"
#include "VxParcel.h"
#include "WireProtocol.h"
#include "main.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRadioButton>
#include <QTableWidget>

#include <optional>

namespace {
// Only the first 200 characters of a refused deletion statement go to the log.
constexpr std::size_t kLoggedStatementChars = 200;
}  // namespace

TMainPushes::TMainPushes(TMainForm& form, TMainLists& lists) : m_form(form), m_lists(lists)
{
    m_receiver = new TMsgReceiver(&form);
    m_receiver->setObjectName(QStringLiteral("msgrcvr1"));
    m_receiver->OnPluginData = [this](const TVxParcel& body, TRecordSet* records, const std::string&,
                                      std::int32_t) { PluginMessage(body, records); };
}

TMainPushes::~TMainPushes()
{
    // The receiver is the window's child and outlives this object by a moment.
    m_receiver->OnPluginData = nullptr;
}

// Each step depends on the one before it. m_active becomes true only when the receiver was
// activated, the connection is logged in and the push property was set. A missing connection or a
// not-logged-in one returns without logging anything.
void TMainPushes::ActivatePushes()
{
    TUserConnection* connection = DataModule1 ? DataModule1->conUserConn : nullptr;
    if (!connection) return;
    m_receiver->SetUserConnection(connection);
    m_receiver->SetTaskTimeout(kReceiverTaskTimeout);
    try {
        m_receiver->SetActive(true);
    } catch (const EMsgReceiverError& error) {
        WriteTextLog(DateTimeText() + ":主窗口启用消息接收失败！Error=" + error.what());
        return;
    }
    if (!connection->LoggedIn()) return;
    if (!connection->SetConnectionIntProp(PluginContract::kPluginPushIntProp)) {
        WriteTextLog(DateTimeText() + ":主窗口调用SetConnectionIntProp失败！");
        return;
    }
    m_active = true;
}

// A record set that fails the push limits, or is absent, is passed on as null. The other overload
// then logs it and carries on with the deletion alone.
void TMainPushes::PluginMessage(const TVxParcel& body)
{
    TRecordSet records;
    const bool hasRecords =
        body.GetDataSet(PluginContract::kItemCustomerList, records, TRecordSetLimits::Push());
    PluginMessage(body, hasRecords ? &records : nullptr);
}

void TMainPushes::PluginMessage(const TVxParcel& body, TRecordSet* records)
{
    // An empty message kind may still be filled in from a successfully run deletion statement.
    std::string kind = body.GetCodePageString(PluginContract::kItemMessageBody);
    if (kind == PluginContract::kKindSubscriptionMatch) {
        if (OnSubscriptionMatch) OnSubscriptionMatch();
        return;
    }
    const std::string deletion = body.GetCodePageString(PluginContract::kItemGetDelStrSql);
    std::optional<MainListQueries::TPushedDeletion> removed;
    if (!deletion.empty()) {
        // Only the removal of entries by their keys is run on the cache, rebuilt from its parts.
        removed = MainListQueries::ParsePushedDeletion(deletion);
        // The removal counts only when parsing succeeded and the cache returned "1". A statement
        // that parsed but failed to run is dropped without a log entry.
        if (removed && ExecCacheSql(removed->sql) == "1") {
            if (kind.empty()) kind = removed->kind;
        } else {
            if (!removed)
                WriteTextLog(DateTimeText() + ":推送的缓存语句未执行：" +
                             deletion.substr(0, kLoggedStatementChars));
            removed.reset();
        }
    }
    // A removal of another table than the rows' is not this list's business.
    if (removed && removed->kind != kind) removed.reset();

    // A record set item that is present while no records arrived means the set was refused.
    if (!records && body.ItemExists(PluginContract::kItemCustomerList))
        WriteTextLog(DateTimeText() + ":推送的记录集过大或无效，已丢弃");
    // With no kind, or with neither rows nor a removal, there is nothing to show, so the lists are
    // left alone.
    if (kind.empty() || (!records && !removed)) return;

    if (records) {
        // processEvents runs while the rows are stored, so the window can be closed in between;
        // the guarded pointer detects that.
        QPointer<TMainForm> form(&m_form);
        ExcuteUpdateSqliteDb(kind, *records, SessionUserId, [] { QCoreApplication::processEvents(); });
        if (!form) return;  // closed while the rows were stored: this object is gone too
    }

    const QString pushed = QString::fromStdString(kind);
    const std::vector<qint64> removedKeys = removed ? removed->keys : std::vector<qint64>();
    const TPushedChange change = PushedChange(pushed, removedKeys, records);
    m_lists.EntriesChanged(change);
    const std::vector<qint64> deleted = DeletedKeys(change, removedKeys);
    if (!deleted.empty() && OnEntriesDeleted) OnEntriesDeleted(pushed, deleted);
}

// These helpers use the pushed kind codes: "1" cargo, "2" vehicle and "3" special line. They
// differ from the list kinds of TMainLists.
void TMainPushes::GridAddNewSource(TRecordSet& records)
{
    GridAddNew(QStringLiteral("1"), records);
}

void TMainPushes::GridAddNewCar(TRecordSet& records)
{
    GridAddNew(QStringLiteral("2"), records);
}

void TMainPushes::GridAddNewSpecial(TRecordSet& records)
{
    GridAddNew(QStringLiteral("3"), records);
}

// No keys are removed here, and the records are not written to the cache, only merged into the
// lists.
void TMainPushes::GridAddNew(const QString& kind, TRecordSet& records)
{
    m_lists.EntriesChanged(PushedChange(kind, {}, &records));
}
