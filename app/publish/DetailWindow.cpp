/*
 * Holds what the three detail windows share: an upper group box that each subclass fills through
 * FillEntry, a lower grid of eight publisher values filled here, and buttons for a point, a
 * bookmark and the company page. The constructor registers a deletion listener, and the destructor
 * removes it. FormShow fetches the entry and then, if the entry's publisher id is a number, the
 * publisher. A server failure stops the fetch after a message. An entry found deleted, before or
 * while it is shown, brings up the "该信息已删除" label.
 */
#include "DetailWindow.h"

#include "AppMessage.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "Favourites.h"
#include "RecordSet.h"
#include "Settings.h"
#include "VxMisc.h"
#include "WindowOpeners.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QLabel* DetailCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Captions align right and top so they stay level with the first line of a value that wraps.
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setStyleSheet(QStringLiteral("color: #555;"));
    return label;
}

}  // namespace

TFrmDetailBase::TFrmDetailBase(TDetailKind kind, const QString& title, QWidget* parent)
    : TServerDialog(parent), m_kind(kind)
{
    setWindowTitle(title);
    // This is the default opener; SetUrlOpener can replace it, for example to catch the URL
    // without starting a browser.
    m_openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    m_upper = new QGroupBox(title, this);
    m_upper->setObjectName(QStringLiteral("grpInfo"));
    m_lower = new QGroupBox(QStringLiteral("相关信息"), this);
    m_lower->setObjectName(QStringLiteral("grpRelated"));
    auto* lowerGrid = new QGridLayout(m_lower);
    BuildLowerSection(lowerGrid);

    btn1 = new QPushButton(QStringLiteral("我要加分"), this);
    btn2 = new QPushButton(QStringLiteral("收藏企业"), this);
    btn3 = new QPushButton(QStringLiteral("进入企业网站"), this);
    btn1->setObjectName(QStringLiteral("btn1"));
    btn2->setObjectName(QStringLiteral("btn2"));
    btn3->setObjectName(QStringLiteral("btn3"));
    // No button becomes the dialog's default when it has focus, so Enter presses none of them.
    for (QPushButton* button : {btn1, btn2, btn3}) button->setAutoDefault(false);
    connect(btn1, &QPushButton::clicked, this, [this] { btn1Click(); });
    connect(btn2, &QPushButton::clicked, this, [this] { btn2Click(); });
    connect(btn3, &QPushButton::clicked, this, [this] { btn3Click(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn1);
    buttons->addWidget(btn2);
    buttons->addWidget(btn3);

    lblDeleted = new QLabel(QStringLiteral("该信息已删除"), this);
    lblDeleted->setObjectName(QStringLiteral("lblDeleted"));
    lblDeleted->setAlignment(Qt::AlignCenter);
    lblDeleted->setStyleSheet(
        QStringLiteral("color: #c0392b; font-size: 14px; font-weight: 600; padding: 8px;"));
    lblDeleted->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblDeleted);
    layout->addWidget(m_upper, 1);
    layout->addWidget(m_lower);
    layout->addLayout(buttons);
    setMinimumWidth(560);

    m_deletionListener = WindowOpeners::AddDeletionListener(
        [this](const QString& deletedKind, const std::vector<qint64>& keys) {
            // The lambda captures this, which is why the destructor must remove it. RecordId is
            // read when a notification arrives, so a window with no id yet is never named.
            if (DetailQueries::NamesEntry(m_kind, RecordId, deletedKind, keys)) ShowDeleted();
        });
}

TFrmDetailBase::~TFrmDetailBase()
{
    WindowOpeners::RemoveDeletionListener(m_deletionListener);
}

void TFrmDetailBase::ShowDeleted()
{
    m_deleted = true;
    lblDeleted->show();
    // Only the upper section is greyed; the publisher values and the point and company-page
    // buttons stay usable.
    m_upper->setEnabled(false);
    // A bookmark would lead to a page that is gone; the publisher's point and page stay.
    btn2->setEnabled(false);
}

void TFrmDetailBase::ShowMissing()
{
    ShowDeleted();
    m_upper->hide();
    m_lower->hide();
    // Every button is hidden, whatever btn1's visibility was before.
    for (QPushButton* button : {btn1, btn2, btn3}) button->hide();
    // A small window around the message, not the empty frame of the form.
    lblDeleted->setMinimumHeight(120);
    adjustSize();
}

QLabel* TFrmDetailBase::AddValue(QGridLayout* grid, int row, int pair, const QString& caption,
                                 const char* name)
{
    // The grid must already be set on a widget, because that widget becomes the parent of the new
    // caption and value.
    QWidget* owner = grid->parentWidget();
    auto* value = new QLabel(owner);
    value->setObjectName(QLatin1String(name));
    // Server texts are shown as they are, never read as markup.
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    value->setMinimumWidth(150);
    // Pair 0 puts the caption and value in columns 0 and 1, pair 1 in columns 2 and 3; only the
    // value columns stretch.
    grid->addWidget(DetailCaption(caption, owner), row, pair * 2);
    grid->addWidget(value, row, pair * 2 + 1);
    grid->setColumnStretch(pair * 2 + 1, 1);
    return value;
}

QTextEdit* TFrmDetailBase::AddNote(QGridLayout* grid, int row, const QString& caption, const char* name)
{
    QWidget* owner = grid->parentWidget();
    auto* note = new QTextEdit(owner);
    note->setObjectName(QLatin1String(name));
    note->setReadOnly(true);
    note->setAcceptRichText(false);
    note->setMinimumHeight(90);
    grid->addWidget(DetailCaption(caption, owner), row, 0);
    // The note spans every column after the caption. With two pairs (four columns) it spans 3;
    // with one pair, as on the vehicle-source grid, it spans 1.
    grid->addWidget(note, row, 1, 1, grid->columnCount() > 2 ? grid->columnCount() - 1 : 1);
    grid->setRowStretch(row, 1);
    return note;
}

void TFrmDetailBase::Show(QLabel* label, const std::string& text)
{
    label->setText(QString::fromStdString(text));
}

void TFrmDetailBase::AddNoteLine(QTextEdit* note, const std::string& text)
{
    QTextCursor cursor(note->document());
    cursor.movePosition(QTextCursor::End);
    // A new block is added only after existing text, so the first line has no empty line above it.
    if (!note->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(QString::fromStdString(text));
}

void TFrmDetailBase::BuildLowerSection(QGridLayout* grid)
{
    cxlblUserName = AddValue(grid, 0, 0, QStringLiteral("用户名："), "cxlblUserName");
    cxlblLinkPerson = AddValue(grid, 0, 1, QStringLiteral("联系人："), "cxlblLinkPerson");
    cxlblMobile = AddValue(grid, 1, 0, QStringLiteral("手机："), "cxlblMobile");
    cxlblPhone = AddValue(grid, 1, 1, QStringLiteral("电话："), "cxlblPhone");
    cxlblCompanyName = AddValue(grid, 2, 0, QStringLiteral("公司名称："), "cxlblCompanyName");
    cxlblQQ = AddValue(grid, 2, 1, QStringLiteral("QQ号码："), "cxlblQQ");
    cxlblEmail = AddValue(grid, 3, 0, QStringLiteral("E-Mail："), "cxlblEmail");
    cxlblFax = AddValue(grid, 3, 1, QStringLiteral("传真："), "cxlblFax");
}

void TFrmDetailBase::SetUrlOpener(std::function<void(const QUrl&)> opener)
{
    m_openUrl = std::move(opener);
}

bool TFrmDetailBase::Fetch(const std::string& query, TRecordSet& rows)
{
    TServerCall server = m_server.Call();
    if (server.Rows(query, rows)) return true;
    // The error code and text are shown, and the false result makes the caller stop.
    AppMessage::Show(this, QStringLiteral("BinaryRPC失败！Error=") +
                               QString::fromStdString(server.ErrorCode()) + QLatin1Char('-') +
                               QString::fromStdString(server.ErrorText()));
    return false;
}

void TFrmDetailBase::FormShow()
{
    // With no record id nothing is fetched and the form stays blank.
    if (RecordId.isEmpty()) return;

    TRecordSet entry;
    if (!Fetch(DetailQueries::EntryQuery(m_kind, RecordId.toStdString()), entry)) return;
    // With no row, the message alone replaces the form and the publisher is never fetched.
    if (entry.IsEmpty()) return ShowMissing();
    entry.First();
    FillEntry(entry);

    // Stored for btn3 before the publisher query, so the company page opens even when that query
    // fails.
    m_entryUserId = QString::fromStdString(TrimText(VariantText(entry.FieldByName("UserId"))));
    // An entry whose publisher id is no number has no publisher to ask for.
    const std::optional<std::string> query = DetailQueries::PublisherQuery(m_entryUserId.toStdString());
    if (!query) return;
    TRecordSet publisher;
    if (!Fetch(*query, publisher)) return;
    if (publisher.IsEmpty()) return;
    publisher.First();
    // The point button's visibility is set only here. When the publisher can't be read, the button
    // keeps whatever the subclass set.
    btn1->setVisible(!DetailQueries::HidesPointButton(publisher.FieldByName("UserClassId")));
    FillPublisher(publisher);
}

void TFrmDetailBase::FillPublisher(const TRecordSet& publisher)
{
    const std::pair<QLabel*, const char*> fields[] = {
        {cxlblUserName, "LoginName"},      {cxlblLinkPerson, "UserName"},
        {cxlblMobile, "Cellphone"},        {cxlblPhone, "UserPhone"},
        {cxlblCompanyName, "UserCompany"}, {cxlblQQ, "QQ"},
        {cxlblEmail, "UserEmail"},         {cxlblFax, "Fax"},
    };
    for (const auto& [label, column] : fields) {
        const TFieldValue& value = publisher.FieldByName(column);
        // A null column leaves its label as it was, which is empty on a first show.
        if (!value.IsNull()) Show(label, DetailQueries::ShownText(value));
    }
}

void TFrmDetailBase::btn1Click()
{
    // Uses PublisherUserId as the opener set it. If either id is not a number, the cache is left
    // alone and the failure message is shown.
    if (DetailQueries::GivePoint(PublisherUserId.toStdString(), SessionUserId, DateTimeText()))
        AppMessage::Show(this, QStringLiteral("加分成功！"));
    else
        AppMessage::Show(this, QStringLiteral("加分失败！"));
}

void TFrmDetailBase::btn2Click()
{
    const QString address = DetailQueries::BookmarkAddress(m_kind, AppSettings().MainSite, RecordId);
    if (!AppMessage::Confirm(this, QStringLiteral("确认要收藏该条记录吗？"), QStringLiteral("提示"))) return;
    // The bookmark goes under the subclass's BookmarkTitle, and Favourites turns the result into
    // the message that is shown.
    AppMessage::Show(this,
                     Favourites::ResultText(Favourites::Add(BookmarkTitle().toStdString(), SessionUserId,
                                                            address.toStdString(), DateTimeText())));
}

void TFrmDetailBase::btn3Click()
{
    // Before the entry is shown the user id is empty, giving "Default-.html". An empty opener
    // makes the click do nothing.
    if (m_openUrl) m_openUrl(DetailQueries::CompanyPageUrl(AppSettings().CompanySite, m_entryUserId));
}
