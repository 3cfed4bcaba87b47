/*
 * Shows the site messages addressed to the logged-in user, read from the server a page at a time,
 * and lets the user view, answer or delete the selected one. FormShow turns the session id into a
 * number and resets the pager. ShowList, run again by the pager, by refresh and after a delete,
 * counts the messages, fetches the newest ones up to the end of the current page and fills rows
 * from the page's offset. Each row keeps the message id in a hidden column and the author's id as
 * user data on the sender cell; SelectedMessage reads both for double click, reply and delete.
 * Viewing and answering open a TfrmSMSInfoReply that m_server is handed to, with a view mode.
 */
#include "MySiteSMSInfo.h"

#include "AppMessage.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "MessageQueries.h"
#include "Pager.h"
#include "RecordSet.h"
#include "SMSInfoReply.h"
#include "SiteMessageCount.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// Widths of the shown columns, indexed by column below kIdColumn, so the array needs at least
// kIdColumn entries.
constexpr int kSiteSMSColumnWidths[] = {417, 126, 183, 116};

QPushButton* Button(QWidget* parent, const char* name, const QString& text)
{
    // With autoDefault off the button does not become the dialog's default, so Enter does not
    // press it.
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TfrmMySiteSMSInfo::TfrmMySiteSMSInfo(QWidget* parent) : TServerDialog(parent)
{
    setObjectName(QStringLiteral("frmMySiteSMSInfo"));
    setWindowTitle(QStringLiteral("我的站内短信"));

    bsSkinSpeedButton2 = Button(this, "bsSkinSpeedButton2", QStringLiteral("回复"));
    bsSkinSpeedButton3 = Button(this, "bsSkinSpeedButton3", QStringLiteral("删除"));
    bsSkinSpeedButton1 = Button(this, "bsSkinSpeedButton1", QStringLiteral("刷新"));
    connect(bsSkinSpeedButton1, &QPushButton::clicked, this, [this] { bsSkinSpeedButton1Click(); });
    connect(bsSkinSpeedButton2, &QPushButton::clicked, this, [this] { bsSkinSpeedButton2Click(); });
    connect(bsSkinSpeedButton3, &QPushButton::clicked, this, [this] { bsSkinSpeedButton3Click(); });
    auto* top = new QHBoxLayout;
    top->addWidget(bsSkinSpeedButton2);
    top->addWidget(bsSkinSpeedButton3);
    top->addWidget(bsSkinSpeedButton1);
    top->addStretch(1);

    // The grid starts with one row, and ShowEmpty keeps one blank row as well rather than none.
    ListGrid = new QTableWidget(1, kIdColumn + 1, this);
    ListGrid->setObjectName(QStringLiteral("ListGrid"));
    ListGrid->setHorizontalHeaderLabels(
        {QStringLiteral("标题"), QStringLiteral("发件人"), QStringLiteral("时间"), QStringLiteral("标记")});
    for (int column = 0; column < kIdColumn; ++column)
        ListGrid->setColumnWidth(column, kSiteSMSColumnWidths[column]);
    ListGrid->setColumnHidden(kIdColumn, true);
    ListGrid->verticalHeader()->hide();
    ListGrid->horizontalHeader()->setStretchLastSection(true);
    ListGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ListGrid->horizontalHeader()->setHighlightSections(false);
    ListGrid->verticalHeader()->setDefaultSectionSize(24);
    ListGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ListGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListGrid->setWordWrap(false);
    ListGrid->setAlternatingRowColors(true);
    // The clicked cell is ignored; SelectedMessage decides which message opens.
    connect(ListGrid, &QTableWidget::cellDoubleClicked, this, [this] { ListGridDblClick(); });

    Pager = new TPager(this, {}, MessageQueries::kPageSize);
    Pager->OnMove = [this] { ShowList(); };

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ListGrid, 1);
    layout->addWidget(Pager);
    resize(880, 560);
}

void TfrmMySiteSMSInfo::FormShow()
{
    // QString::toLongLong gives 0 for a session id that is no number, and ShowList then shows the
    // list empty.
    UserId = QString::fromStdString(SessionUserId).toLongLong();
    Pager->Reset();
    ShowList();
}

void TfrmMySiteSMSInfo::BindDataInfo()
{
    ShowList();
}

void TfrmMySiteSMSInfo::ShowEmpty()
{
    ListGrid->clearContents();
    ListGrid->setRowCount(1);
    Pager->Reset();
}

void TfrmMySiteSMSInfo::ShowList()
{
    ListGrid->clearContents();
    // Without a server plugin or a positive user id nothing is queried.
    if (!m_server.Plugin() || UserId <= 0) {
        ShowEmpty();
        return;
    }
    TServerCall server = m_server.Call();
    const std::string user = std::to_string(UserId);
    // A missing or non-numeric "H" becomes 0 through toInt and the list is shown empty.
    const int count = QString::fromStdString(server.Value(MessageQueries::InboxCountSql(user), "H")).toInt();
    if (count < 1) {
        ShowEmpty();
        return;
    }
    // Messages may have gone since the page was chosen: stay within the pages there are.
    Pager->SetCount(count);

    // Only the rows up to the end of the current page are fetched; those before it are skipped.
    TRecordSet messages;
    // Example: CurrentPage 3 with PageSize 30 asks for the top 90; if 85 messages come back and
    // Offset is 60, rows 60 to 84 fill 25 grid rows.
    if (!server.Rows(MessageQueries::InboxTopSql(user, Pager->CurrentPage * Pager->PageSize), messages)) {
        ShowEmpty();
        WriteTextLog(DateTimeText() + ":我的站内短信－调用GetDetail失败！Error=" + server.ErrorCode() + "-" +
                     server.ErrorText());
        return;
    }
    const int first = Pager->Offset();
    const int rows = std::max(0, messages.RowCount() - first);
    // Messages deleted between the count and the fetch can leave nothing past the offset.
    if (rows == 0) {
        ShowEmpty();
        return;
    }
    ListGrid->setRowCount(rows);
    // Records before the offset are skipped; grid rows are filled from row 0.
    messages.MoveTo(first);
    for (int row = 0; !messages.Eof(); messages.Next(), ++row) {
        const MessageQueries::TInboxRow message = MessageQueries::InboxRow(messages);
        const QString cells[] = {message.title, message.sender, message.time, message.mark, message.id};
        for (int column = 0; column <= kIdColumn; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // The hidden id cell gets no tooltip.
            if (column < kIdColumn) item->setToolTip(cells[column]);
            // The name is shown; the reply goes to the id.
            if (column == kSenderColumn) item->setData(Qt::UserRole, message.senderId);
            ListGrid->setItem(row, column, item);
        }
    }
    // Selecting the first row lets reply, delete and double click act at once without a click.
    ListGrid->selectRow(0);
}

void TfrmMySiteSMSInfo::SelectedMessage(QString& id, QString& sender) const
{
    id.clear();
    sender.clear();
    int row = -1;
    // With a selection the highest selected row is used, else the current row; -1 from both means
    // no message.
    for (const QModelIndex& index : ListGrid->selectionModel()->selectedRows())
        row = std::max(row, index.row());
    if (row < 0) row = ListGrid->currentRow();
    if (row < 0) return;
    if (const QTableWidgetItem* item = ListGrid->item(row, kIdColumn)) id = item->text().trimmed();
    if (const QTableWidgetItem* item = ListGrid->item(row, kSenderColumn))
        sender = item->data(Qt::UserRole).toString().trimmed();
}

void TfrmMySiteSMSInfo::OpenViewer(const QString& senderId, const QString& messageId, const QString& viewMode)
{
    // The viewer is a modal local; m_server is handed to it before its fields are set. A
    // std::exception thrown while building or running it only shows a general failure notice.
    try {
        TfrmSMSInfoReply viewer(this);
        m_server.HandTo(viewer);
        viewer.SenderId = senderId;
        viewer.MessageId = messageId;
        viewer.ViewMode = viewMode;
        viewer.exec();
    } catch (const std::exception&) {
        AppMessage::Show(this, QStringLiteral("您当前操作失败，请联系管理员!"));
    }
}

void TfrmMySiteSMSInfo::ListGridDblClick()
{
    QString id, sender;
    SelectedMessage(id, sender);
    if (id.isEmpty()) return;
    // Messages by the service author open with mode "0", others with "2"; the reply button uses
    // "1". What each mode does is decided by TfrmSMSInfoReply.
    if (sender == QLatin1String(MessageQueries::kServiceUserId))
        OpenViewer(sender, id, QStringLiteral("0"));
    else
        OpenViewer(sender, id, QStringLiteral("2"));
}

void TfrmMySiteSMSInfo::bsSkinSpeedButton2Click()
{
    QString id, sender;
    SelectedMessage(id, sender);
    if (id.isEmpty()) return;
    // Messages from the service author cannot be answered; the user is told to phone instead.
    if (sender == QLatin1String(MessageQueries::kServiceUserId)) {
        AppMessage::Show(this, QStringLiteral("系统的站内短信不能回复，请直接打客户电话!"));
        return;
    }
    OpenViewer(sender, id, QStringLiteral("1"));
}

void TfrmMySiteSMSInfo::bsSkinSpeedButton3Click()
{
    QString id, sender;
    SelectedMessage(id, sender);
    if (id.isEmpty()) return;
    if (!AppMessage::Confirm(this, QStringLiteral("确定要删除当前选中行？删除后数据无法恢复"),
                             QStringLiteral("删除确认")))
        return;
    // On success the change is announced before the notice is shown; on failure nothing is shown.
    // The list is rebuilt in both cases.
    if (m_server.Call().Exec(MessageQueries::DeleteMessageSql(id.toStdString()))) {
        NotifySiteMessagesChanged();
        AppMessage::Show(this, QStringLiteral("删除成功！"));
    }
    ShowList();
}

void TfrmMySiteSMSInfo::bsSkinSpeedButton1Click()
{
    // Refresh reads the count and the current page from the server again, staying on the current
    // page.
    ShowList();
}
