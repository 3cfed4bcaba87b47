#include "MainPushes.h"

#include "CacheDb.h"
#include "CacheInsert.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "MainListQueries.h"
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

namespace {
constexpr std::size_t kLoggedStatementChars = 200;
}  // namespace

TMainPushes::TMainPushes(TMainForm& form) : m_form(form)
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

void TMainPushes::PluginMessage(const TVxParcel& body)
{
    TRecordSet records;
    const bool hasRecords =
        body.GetDataSet(PluginContract::kItemCustomerList, records, TRecordSetLimits::Push());
    PluginMessage(body, hasRecords ? &records : nullptr);
}

void TMainPushes::PluginMessage(const TVxParcel& body, TRecordSet* records)
{
    const std::string deletion = body.GetCodePageString(PluginContract::kItemGetDelStrSql);
    if (!deletion.empty()) {
        // Only the removal of one entry by its key is run on the cache, rebuilt from its parts.
        if (const auto statement = MainListQueries::PushedCacheDeleteSql(deletion))
            ExecCacheSql(*statement);
        else
            WriteTextLog(DateTimeText() + ":推送的缓存语句未执行：" +
                         deletion.substr(0, kLoggedStatementChars));
    }

    if (!records && body.ItemExists(PluginContract::kItemCustomerList))
        WriteTextLog(DateTimeText() + ":推送的记录集过大或无效，已丢弃");
    const std::string kind = body.GetCodePageString(PluginContract::kItemMessageBody);
    if (kind.empty() || !records) return;

    QPointer<TMainForm> form(&m_form);
    ExcuteUpdateSqliteDb(kind, *records, SessionUserId, [] { QCoreApplication::processEvents(); });
    if (!form) return;  // closed while the rows were stored: this object is gone too

    const QString pushed = QString::fromStdString(kind);
    if (m_form.rbAllInfo->isChecked()) {
        if (pushed == QLatin1String("1")) GridAddNewSource(*records);
        if (pushed == QLatin1String("2")) GridAddNewCar(*records);
    } else if (m_form.rbSourceInfo->isChecked() && pushed == QLatin1String("1")) {
        GridAddNewSource(*records);
    } else if (m_form.rbCarInfo->isChecked() && pushed == QLatin1String("2")) {
        GridAddNewCar(*records);
    } else if (m_form.rbSpecialInfo->isChecked() && pushed == QLatin1String("3")) {
        GridAddNewSpecial(*records);
    }
}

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

void TMainPushes::GridAddNew(const QString& kind, TRecordSet& records)
{
    if (records.IsEmpty()) return;
    QTableWidget* grid = m_form.ListGrid;
    // The note of an empty list gives way to the first rows.
    if (m_form.m_gridEmpty) {
        grid->clearSpans();
        grid->setRowCount(0);
        m_form.m_gridEmpty = false;
        m_form.m_emptyNote.clear();
    }
    const int count = records.RowCount();
    for (int i = 0; i < count; ++i) grid->insertRow(0);
    int gridRow = 0;
    for (records.First(); !records.Eof(); records.Next())
        m_form.SetRow(gridRow++, PushedListRow(kind, records));
}
