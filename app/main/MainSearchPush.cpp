// TMainForm: pushed information.
#include "main.h"

#include "CacheDb.h"
#include "CacheInsert.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "MainListQueries.h"
#include "PluginContract.h"
#include "RecordSet.h"
#include "VxParcel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRadioButton>
#include <QTableWidget>

namespace {

constexpr std::size_t kLoggedStatementChars = 200;

}  // namespace

// ---- Pushed information

void TMainForm::msgrcvr1PluginMessage(const TVxParcel& MsgParcel)
{
    const std::string deletion = MsgParcel.GetCodePageString(PluginContract::kItemGetDelStrSql);
    if (!deletion.empty()) {
        // Only the removal of one entry by its key is run on the cache, rebuilt from its parts.
        if (const auto statement = MainListQueries::PushedCacheDeleteSql(deletion))
            ExecCacheSql(*statement);
        else
            WriteTextLog(DateTimeText() + ":推送的缓存语句未执行：" +
                         deletion.substr(0, kLoggedStatementChars));
    }

    const std::string kind = MsgParcel.GetCodePageString(PluginContract::kItemMessageBody);
    if (kind.empty()) return;
    TRecordSet stored;
    TRecordSet shown;
    const bool hasStored = MsgParcel.GetDataSet(PluginContract::kItemCustomerList, stored);
    const bool hasShown = MsgParcel.GetDataSet(PluginContract::kItemCustomerList, shown);

    QPointer<TMainForm> self(this);
    if (hasStored)
        ExcuteUpdateSqliteDb(kind, stored, SessionUserId, [] { QCoreApplication::processEvents(); });
    if (!self || !hasShown) return;

    const QString pushed = QString::fromStdString(kind);
    if (rbAllInfo->isChecked()) {
        if (pushed == QLatin1String("1")) GridAddNewSource(shown);
        if (pushed == QLatin1String("2")) GridAddNewCar(shown);
    } else if (rbSourceInfo->isChecked() && pushed == QLatin1String("1")) {
        GridAddNewSource(shown);
    } else if (rbCarInfo->isChecked() && pushed == QLatin1String("2")) {
        GridAddNewCar(shown);
    } else if (rbSpecialInfo->isChecked() && pushed == QLatin1String("3")) {
        GridAddNewSpecial(shown);
    }
}

void TMainForm::GridAddNewSource(TRecordSet& records)
{
    GridAddNew(QStringLiteral("1"), records);
}

void TMainForm::GridAddNewCar(TRecordSet& records)
{
    GridAddNew(QStringLiteral("2"), records);
}

void TMainForm::GridAddNewSpecial(TRecordSet& records)
{
    GridAddNew(QStringLiteral("3"), records);
}

void TMainForm::GridAddNew(const QString& kind, TRecordSet& records)
{
    if (records.IsEmpty()) return;
    // The note of an empty list gives way to the first rows.
    if (m_gridEmpty) {
        ListGrid->clearSpans();
        ListGrid->setRowCount(0);
        m_gridEmpty = false;
        m_emptyNote.clear();
    }
    const int count = records.RowCount();
    for (int i = 0; i < count; ++i) ListGrid->insertRow(0);
    int gridRow = 0;
    for (records.First(); !records.Eof(); records.Next()) SetRow(gridRow++, PushedListRow(kind, records));
}
