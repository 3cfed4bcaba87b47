/*
 * Shows one user's outbox items in a table and lets the user delete or resend the selected one.
 * The window keeps no items of its own: Refresh rebuilds every row from TOutbox::Items after
 * construction and after each action. Each item's id rides in the first column's user data, so
 * SelectedId can hand it to Cancel or Retry. A resend goes out at once only when SetSender has
 * given a sender.
 */
#include "OutboxWindow.h"

#include "AppMessage.h"
#include "DataModuleCell.h"
#include "OutboxSend.h"
#include "WindowOpeners.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Column positions in the table; ColumnCount, placed last, equals the column count of 4.
enum Column { ColQueued, ColSummary, ColState, ColReason, ColumnCount };

}  // namespace

TFrmOutbox::TFrmOutbox(QWidget* parent, TOutbox* outbox, std::string userId)
    : QDialog(parent), m_outbox(outbox ? outbox : &AppOutbox()), m_userId(std::move(userId))
{
    setObjectName(QStringLiteral("TFrmOutbox"));
    setWindowTitle(QStringLiteral("发件箱"));

    lvItems = new QTableWidget(0, ColumnCount, this);
    lvItems->setObjectName(QStringLiteral("lvItems"));
    lvItems->setHorizontalHeaderLabels(
        {QStringLiteral("保存时间"), QStringLiteral("内容"), QStringLiteral("状态"), QStringLiteral("说明")});
    lvItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvItems->setSelectionMode(QAbstractItemView::SingleSelection);
    lvItems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvItems->verticalHeader()->hide();
    lvItems->horizontalHeader()->setSectionResizeMode(ColSummary, QHeaderView::Stretch);

    btnDelete = new QPushButton(QStringLiteral("删除"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    btnRetry = new QPushButton(QStringLiteral("重新发送"), this);
    btnRetry->setObjectName(QStringLiteral("btnRetry"));
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // With auto-default off, Enter in the dialog does not press Delete or Retry.
    for (QPushButton* button : {btnDelete, btnRetry, btnClose}) button->setAutoDefault(false);
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnRetry, &QPushButton::clicked, this, [this] { btnRetryClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { reject(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnRetry);
    buttons->addWidget(btnDelete);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lvItems, 1);
    layout->addLayout(buttons);
    resize(620, 320);
    Refresh();
}

void TFrmOutbox::Refresh()
{
    const std::vector<TOutboxItem> items = m_outbox->Items(m_userId);
    // Clearing first makes each call a full rebuild; rows follow the order Items returns.
    lvItems->setRowCount(0);
    for (const TOutboxItem& item : items) {
        const int row = lvItems->rowCount();
        lvItems->insertRow(row);
        auto* queued = new QTableWidgetItem(item.queued.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // The id is kept, unshown, in the first cell's user data and read back by SelectedId.
        queued->setData(Qt::UserRole, item.id);
        lvItems->setItem(row, ColQueued, queued);
        lvItems->setItem(row, ColSummary, new QTableWidgetItem(item.summary));
        lvItems->setItem(row, ColState, new QTableWidgetItem(TOutbox::StateText(item.state)));
        lvItems->setItem(row, ColReason, new QTableWidgetItem(item.reason));
    }
    lvItems->resizeColumnToContents(ColQueued);
    lvItems->resizeColumnToContents(ColState);
}

QString TFrmOutbox::SelectedId() const
{
    const int row = lvItems->currentRow();
    // With no current row, or a row without its first cell, the id is empty, which both buttons
    // treat as no selection.
    if (row < 0 || !lvItems->item(row, ColQueued)) return {};
    return lvItems->item(row, ColQueued)->data(Qt::UserRole).toString();
}

void TFrmOutbox::btnDeleteClick()
{
    const QString id = SelectedId();
    if (id.isEmpty()) {
        AppMessage::Show(this, QStringLiteral("请先选择要删除的项目"));
        return;
    }
    if (!AppMessage::Confirm(this, QStringLiteral("删除后将不再发送，确定删除？"), QStringLiteral("发件箱")))
        return;
    // A failed cancel with an empty ErrorText shows nothing. The list is refreshed either way, so
    // it matches the outbox after the attempt.
    if (!m_outbox->Cancel(id) && !m_outbox->ErrorText().isEmpty())
        AppMessage::Warn(this, m_outbox->ErrorText(), QStringLiteral("发件箱"));
    Refresh();
}

void TFrmOutbox::btnRetryClick()
{
    const QString id = SelectedId();
    if (id.isEmpty()) {
        AppMessage::Show(this, QStringLiteral("请先选择要重新发送的项目"));
        return;
    }
    // An id no longer found in the outbox keeps Pending, so Retry is tried without the extra
    // confirmation.
    TOutboxItem::State state = TOutboxItem::State::Pending;
    for (const TOutboxItem& item : m_outbox->Items(m_userId))
        if (item.id == id) state = item.state;
    // The user has to have checked that the server does not have it already.
    if (state == TOutboxItem::State::InDoubt &&
        !AppMessage::Confirm(this,
                             QStringLiteral("服务器可能已收到此项。请确认未发布成功后再重新发送，是否继续？"),
                             QStringLiteral("发件箱")))
        return;
    // A refused retry still refreshes, so the list matches the outbox after the attempt.
    if (!m_outbox->Retry(id)) {
        if (!m_outbox->ErrorText().isEmpty())
            AppMessage::Warn(this, m_outbox->ErrorText(), QStringLiteral("发件箱"));
        Refresh();
        return;
    }
    // Without a sender the item is only marked for sending and waits for a later flush; with one
    // the user's outbox is flushed now.
    if (m_sender) m_outbox->Flush(m_userId, m_sender);
    Refresh();
}

void InstallOutboxWindow()
{
    // The opener ignores its values. The window lists the session user's items from the program
    // outbox and gets a sender only when DataModule1 exists.
    WindowOpeners::Register(QStringLiteral("TFrmOutbox"), [](QWidget* owner, const QVariantMap&) {
        TFrmOutbox window(owner, nullptr, SessionUserId);
        if (DataModule1)
            window.SetSender(OutboxSend::ServerSender(DataModule1->dlplgn1, DataModule1->conUserConn));
        window.exec();
    });
}
