/*
 * Implements the base the three publishing windows share: layout helpers their constructors call,
 * the phrase list, the resend lists, loading an entry, submitting, and the installer that
 * registers the windows with the openers. A subclass builds fields with AddEdit, AreaField and
 * AddRemark, places them with AddRow and adds ButtonRow, which creates btnSave and btn5; LoadEntry
 * and btn5Click use these, so ButtonRow must have run first. Submit checks the statement, wraps it
 * in an outbox item marked Add or Edit, and maps OutboxSend's four outcomes to Sent, Kept or
 * NotSent.
 */
#include "EditWindows.h"

#include "AppMessage.h"
#include "AreaMap.h"
#include "AreaPick.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "EditCar.h"
#include "EditSource.h"
#include "EditSpecial.h"
#include "InputLimits.h"
#include "OutboxSend.h"
#include "RecordSet.h"
#include "VxMisc.h"
#include "WindowOpeners.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

// Registering under windowClass is how the area picker finds this window's target widgets to write
// the chosen area back into.
TEditFormBase::TEditFormBase(TPublishKind kind, const QString& windowClass, const QString& title,
                             const QString& startCode, const QString& endCode, QWidget* parent)
    : TServerDialog(parent), m_kind(kind), m_startCode(startCode), m_endCode(endCode)
{
    setObjectName(windowClass);
    setWindowTitle(title);
    AreaPick::RegisterCaller(this, windowClass);
    setMinimumWidth(560);

    // The phrase list starts hidden; btn5Click toggles it and a double-click appends the chosen
    // phrase to PhraseTarget.
    lst1 = new QListWidget(this);
    lst1->setObjectName(QStringLiteral("lst1"));
    lst1->setMaximumWidth(220);
    lst1->hide();
    connect(lst1, &QListWidget::itemDoubleClicked, this, [this] { lst1DblClick(); });
}

// Each call fills three columns from `column`: the star mark, the caption and the field; for
// column 3 that is 3, 4 and 5.
void TEditFormBase::AddRow(QGridLayout* grid, int row, const QString& caption, QWidget* field, bool required,
                           int span, int column)
{
    // Beside a tall field the caption stays on its first line.
    const Qt::Alignment vertical = qobject_cast<QPlainTextEdit*>(field) ? Qt::AlignTop : Qt::AlignVCenter;
    // The mark label exists even when the field is optional, with empty text, so every caption
    // sits in the same column.
    auto* mark = new QLabel(required ? QStringLiteral("*") : QString(), this);
    mark->setStyleSheet(QStringLiteral("color: #d00000; font-weight: bold;"));
    mark->setAlignment(Qt::AlignRight | vertical);
    auto* label = new QLabel(caption, this);
    label->setAlignment(Qt::AlignRight | vertical);
    label->setBuddy(field);
    grid->addWidget(mark, row, column);
    grid->addWidget(label, row, column + 1);
    grid->addWidget(field, row, column + 2, 1, span);
}

QLineEdit* TEditFormBase::AddEdit(const char* name, int maxChars)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(maxChars);
    return edit;
}

QWidget* TEditFormBase::AreaField(bool start, const char* buttonName)
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);

    // The two sides differ only in the object names and in the caller code passed to the field.
    auto* edit = start ? new TAreaField(box, "cxtxtdtStartAddress", "cxlblStartAddress", m_startCode)
                       : new TAreaField(box, "cxtxtdtEndAddress", "cxlblEndAddress", m_endCode);
    QLabel* id = edit->Ids();

    auto* pick = new QPushButton(QStringLiteral("选择..."), box);
    pick->setObjectName(QLatin1String(buttonName));
    // Keeps the button from becoming the dialog's default, so Enter in an edit does not open the
    // picker.
    pick->setAutoDefault(false);
    connect(pick, &QPushButton::clicked, edit, [edit] { edit->OpenPicker(); });

    row->addWidget(edit, 1);
    row->addWidget(id);
    row->addWidget(pick);
    if (start) {
        cxtxtdtStartAddress = edit;
        cxlblStartAddress = id;
    } else {
        cxtxtdtEndAddress = edit;
        cxlblEndAddress = id;
    }
    return box;
}

QPlainTextEdit* TEditFormBase::AddRemark(const char* name)
{
    auto* remark = new QPlainTextEdit(this);
    remark->setObjectName(QLatin1String(name));
    remark->setMinimumHeight(100);
    // Tab moves to the next field instead of inserting a tab character into the remark.
    remark->setTabChangesFocus(true);
    return remark;
}

// None of the three buttons is an auto-default, so Enter does not submit or reset; btn5 is always
// created and only hidden when withPhrases is false.
QWidget* TEditFormBase::ButtonRow(bool withPhrases)
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    btn5 = new QPushButton(QStringLiteral("短语"), box);
    btn5->setObjectName(QStringLiteral("btn5"));
    btn5->setAutoDefault(false);
    connect(btn5, &QPushButton::clicked, this, [this] { btn5Click(); });
    btnSave = new QPushButton(QStringLiteral("提交"), box);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);
    btnSave->setMinimumWidth(90);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    btnReset = new QPushButton(QStringLiteral("重置"), box);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    btnReset->setAutoDefault(false);
    btnReset->setMinimumWidth(90);
    connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
    row->addWidget(btn5);
    btn5->setVisible(withPhrases);
    row->addStretch();
    row->addWidget(btnSave);
    row->addWidget(btnReset);
    return box;
}

void TEditFormBase::FillPhrases(const QStringList& phrases)
{
    lst1->clear();
    lst1->addItems(phrases);
}

QWidget* TEditFormBase::ResendGroup(const char* autoName, const QString& autoCaption, QComboBox*& isAuto,
                                    QComboBox*& num)
{
    auto* group = new QGroupBox(QStringLiteral("重发设置"), this);
    auto* row = new QHBoxLayout(group);
    isAuto = new QComboBox(group);
    isAuto->setObjectName(QLatin1String(autoName));
    num = new QComboBox(group);
    num->setObjectName(QStringLiteral("cbbNum"));
    auto* autoLabel = new QLabel(autoCaption, group);
    autoLabel->setBuddy(isAuto);
    auto* numLabel = new QLabel(QStringLiteral("重发次数："), group);
    numLabel->setBuddy(num);
    row->addWidget(autoLabel);
    row->addWidget(isAuto, 1);
    row->addSpacing(16);
    row->addWidget(numLabel);
    row->addWidget(num, 1);
    return group;
}

void TEditFormBase::FillResendLists(QComboBox* isAuto, QComboBox* num)
{
    isAuto->clear();
    isAuto->addItems(PublishQueries::ItemNames(PublishQueries::kResendClass));
    num->clear();
    num->addItems(PublishQueries::ResendCountTexts());
    // Selects the first resend entry, or none when the list is empty; the count list always starts
    // at position 0.
    isAuto->setCurrentIndex(isAuto->count() ? 0 : -1);
    num->setCurrentIndex(0);
}

void TEditFormBase::SelectLoadedResend(QComboBox* isAuto, QComboBox* num, const TRecordSet& entry)
{
    // RefreshTime holds an ItemId, which is turned into its name to find the matching entry.
    const std::string itemId = TrimText(VariantText(entry.FieldByName("RefreshTime")));
    if (!itemId.empty()) {
        const QString name = QString::fromStdString(GetItemNameById(itemId));
        // The last equal entry stays selected.
        for (int i = 0; i < isAuto->count(); ++i)
            if (!name.isEmpty() && isAuto->itemText(i) == name) isAuto->setCurrentIndex(i);
    }
    const std::string count = VariantText(entry.FieldByName("RefreshNum"));
    // "NULL" leaves the count at what FillResendLists selected; any other text is mapped to a
    // position by ResendCountIndex.
    if (count != "NULL") num->setCurrentIndex(PublishQueries::ResendCountIndex(count));
}

std::string TEditFormBase::ResendItemId(const QComboBox* isAuto)
{
    // A blank or whitespace-only current text gives an empty id without a lookup.
    const std::string name = isAuto->currentText().trimmed().toStdString();
    return name.empty() ? std::string() : GetItemIdByName(name);
}

std::string TEditFormBase::ResendCount(const QComboBox* num)
{
    // The count is taken by the list's position, not by its text.
    return PublishQueries::ResendCountValue(num->currentIndex());
}

void TEditFormBase::btn5Click()
{
    lst1->setVisible(lst1->isHidden());
}

void TEditFormBase::lst1DblClick()
{
    QListWidgetItem* item = lst1->currentItem();
    // Nothing happens unless an item is current and selected.
    if (!item || !item->isSelected()) return;
    lst1->hide();
    // appendPlainText adds the phrase as a new paragraph after the existing text.
    PhraseTarget()->appendPlainText(item->text());
}

void TEditFormBase::cxtxtdtStartAddressClick()
{
    cxtxtdtStartAddress->OpenPicker();
}

void TEditFormBase::cxtxtdtEndAddressClick()
{
    cxtxtdtEndAddress->OpenPicker();
}

void TEditFormBase::ClearAreas()
{
    cxtxtdtStartAddress->Clear();
    cxtxtdtEndAddress->Clear();
}

void TEditFormBase::Say(const QString& text)
{
    AppMessage::Show(this, text);
}

// Three outcomes: the call failed (logged with the server's code and text, user told), the call
// worked but found no row (user told, not logged), or a row was read (true).
bool TEditFormBase::LoadEntry(const std::string& query, TRecordSet& rows, const std::string& context)
{
    TServerCall server = m_server.Call();
    const bool read = server.Rows(query, rows);
    // An entry that was not read leaves the fields empty; saving them would overwrite the stored
    // entry with whatever was typed into blanks, so "提交" waits for a read that succeeds.
    btnSave->setEnabled(read && !rows.IsEmpty());
    if (read && !rows.IsEmpty()) return true;
    if (!read) WriteTextLog(FailureLogLine(context, "GetDetail", server.ErrorCode(), server.ErrorText()));
    Say(QString::fromUtf8(kLoadFailed));
    return false;
}

TEditFormBase::TSubmit TEditFormBase::Submit(const std::string& statement, const QString& summary,
                                             const QString& failMessage, std::string& newId)
{
    // The length check comes first, so an overlong statement never reaches the outbox.
    if (const QString refusal = InputLimits::CheckStatement(statement); !refusal.isEmpty()) {
        Say(refusal);
        return TSubmit::NotSent;
    }
    const bool add = IsNewEntry();
    const char* function = add ? "CSPlugin_Add" : "CSPlugin_Edit";
    TOutboxItem item;
    item.userId = SessionUserId;
    // The publishing kind is mapped one to one onto the outbox kind.
    item.kind = m_kind == TPublishKind::Source ? TOutboxKind::Source
                : m_kind == TPublishKind::Car  ? TOutboxKind::Car
                                               : TOutboxKind::Special;
    item.summary = summary;
    item.statement = statement;
    if (add) {
        item.call = TOutboxItem::Call::Add;
    } else if (const auto remove = PublishQueries::DeleteStatement(m_kind, RecordId.toStdString())) {
        item.call = TOutboxItem::Call::Edit;
        item.deleteStatement = *remove;
    } else {
        WriteTextLog(FailureLogLine("", function, "", "the record id is not a number"));
        Say(failMessage);
        return TSubmit::NotSent;
    }
    const OutboxSend::TSubmitOutcome outcome =
        OutboxSend::Submit(this, m_server.Plugin(), m_server.Connection(), item, add ? &newId : nullptr);
    switch (outcome.result) {
        case OutboxSend::TSubmitted::Sent:
            Say(QStringLiteral("提交成功！"));
            return TSubmit::Sent;
        // Kept returns without a message.
        case OutboxSend::TSubmitted::Kept:
            return TSubmit::Kept;
        case OutboxSend::TSubmitted::Failed:
            WriteTextLog(DateTimeText() + ":调用" + function + "失败！Error=" + outcome.reason.toStdString());
            Say(failMessage);
            return TSubmit::NotSent;
        case OutboxSend::TSubmitted::Declined:
            // Declined falls through to NotSent without a message or a log line.
            break;
    }
    return TSubmit::NotSent;
}

// ---- Installer

namespace {

// Each open builds a fresh window on the stack, so it is destroyed as soon as exec returns.
template <class TWindow>
void RegisterEdit(const char* windowClass, const char* changeTitle)
{
    WindowOpeners::Register(
        QLatin1String(windowClass), [changeTitle](QWidget* owner, const QVariantMap& values) {
            TWindow window(owner);
            const QString id = values.value(QStringLiteral("RecordId")).toString().trimmed();
            // A missing or blank RecordId becomes "0", which IsNewEntry treats as a new entry.
            window.RecordId = id.isEmpty() ? QStringLiteral("0") : id;
            const QString caption = values.value(QStringLiteral("Caption")).toString();
            // A non-empty Caption wins; otherwise a change gets changeTitle and a new entry keeps
            // the title set by its constructor.
            if (!caption.isEmpty())
                window.setWindowTitle(caption);
            else if (!window.IsNewEntry())
                window.setWindowTitle(QString::fromUtf8(changeTitle));
            window.exec();
        });
}

}  // namespace

void InstallEditWindows()
{
    RegisterEdit<TEditSourceform>("TEditSourceform", "编辑货源");
    RegisterEdit<TEditCarform>("TEditCarform", "编辑车源");
    RegisterEdit<TEditSpecialform>("TEditSpecialform", "编辑专线");
}
