#include "EditWindows.h"

#include "AppMessage.h"
#include "AreaMap.h"
#include "AreaPick.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "EditCar.h"
#include "EditSource.h"
#include "EditSpecial.h"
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

TEditFormBase::TEditFormBase(TPublishKind kind, const QString& windowClass, const QString& title,
                             const QString& startCode, const QString& endCode, QWidget* parent)
    : QDialog(parent), m_kind(kind), m_startCode(startCode), m_endCode(endCode)
{
    setObjectName(windowClass);
    setWindowTitle(title);
    AreaPick::RegisterCaller(this, windowClass);
    setMinimumWidth(560);

    lst1 = new QListWidget(this);
    lst1->setObjectName(QStringLiteral("lst1"));
    lst1->setMaximumWidth(220);
    lst1->hide();
    connect(lst1, &QListWidget::itemDoubleClicked, this, [this] { lst1DblClick(); });
}

void TEditFormBase::SetServer(TDllPlugin* plugin, TUserConnection* connection)
{
    m_plugin = plugin;
    m_connection = connection;
}

TDllPlugin* TEditFormBase::Plugin() const
{
    if (m_plugin) return m_plugin;
    return DataModule1 ? DataModule1->dlplgn1 : nullptr;
}

TUserConnection* TEditFormBase::Connection() const
{
    if (m_plugin) return m_connection;
    return DataModule1 ? DataModule1->conUserConn : nullptr;
}

void TEditFormBase::AddRow(QGridLayout* grid, int row, const QString& caption, QWidget* field, bool required,
                           int span, int column)
{
    // Beside a tall field the caption stays on its first line.
    const Qt::Alignment vertical = qobject_cast<QPlainTextEdit*>(field) ? Qt::AlignTop : Qt::AlignVCenter;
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

QLineEdit* TEditFormBase::AddEdit(const char* name)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QWidget* TEditFormBase::AreaField(bool start, const char* buttonName)
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);

    auto* edit = new QLineEdit(box);
    edit->setObjectName(QLatin1String(start ? "cxtxtdtStartAddress" : "cxtxtdtEndAddress"));
    // Areas are picked on the map, never typed.
    edit->setReadOnly(true);
    edit->setCursor(Qt::PointingHandCursor);
    edit->setPlaceholderText(QStringLiteral("点击选择地区"));
    edit->installEventFilter(this);

    auto* id = new QLabel(box);
    id->setObjectName(QLatin1String(start ? "cxlblStartAddress" : "cxlblEndAddress"));
    id->hide();

    auto* pick = new QPushButton(QStringLiteral("选择..."), box);
    pick->setObjectName(QLatin1String(buttonName));
    pick->setAutoDefault(false);
    connect(pick, &QPushButton::clicked, this,
            [this, start] { start ? cxtxtdtStartAddressClick() : cxtxtdtEndAddressClick(); });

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
    remark->setTabChangesFocus(true);
    return remark;
}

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
    isAuto->setCurrentIndex(isAuto->count() ? 0 : -1);
    num->setCurrentIndex(0);
}

void TEditFormBase::SelectLoadedResend(QComboBox* isAuto, QComboBox* num, const TRecordSet& entry)
{
    const std::string itemId = TrimText(VariantText(entry.FieldByName("RefreshTime")));
    if (!itemId.empty()) {
        const QString name = QString::fromStdString(GetItemNameById(itemId));
        // The last equal entry stays selected.
        for (int i = 0; i < isAuto->count(); ++i)
            if (!name.isEmpty() && isAuto->itemText(i) == name) isAuto->setCurrentIndex(i);
    }
    const std::string count = VariantText(entry.FieldByName("RefreshNum"));
    if (count != "NULL") num->setCurrentIndex(PublishQueries::ResendCountIndex(count));
}

std::string TEditFormBase::ResendItemId(const QComboBox* isAuto)
{
    const std::string name = isAuto->currentText().trimmed().toStdString();
    return name.empty() ? std::string() : GetItemIdByName(name);
}

std::string TEditFormBase::ResendCount(const QComboBox* num)
{
    return PublishQueries::ResendCountValue(num->currentIndex());
}

void TEditFormBase::btn5Click()
{
    lst1->setVisible(lst1->isHidden());
}

void TEditFormBase::lst1DblClick()
{
    QListWidgetItem* item = lst1->currentItem();
    if (!item || !item->isSelected()) return;
    lst1->hide();
    PhraseTarget()->appendPlainText(item->text());
}

void TEditFormBase::cxtxtdtStartAddressClick()
{
    OpenAreaPicker(m_startCode);
}

void TEditFormBase::cxtxtdtEndAddressClick()
{
    OpenAreaPicker(m_endCode);
}

void TEditFormBase::OpenAreaPicker(const QString& callerCode)
{
    TFrmArea area(this);
    area.CallerCode = callerCode;
    area.exec();
}

void TEditFormBase::ClearAreas()
{
    cxtxtdtStartAddress->clear();
    cxlblStartAddress->clear();
    cxtxtdtEndAddress->clear();
    cxlblEndAddress->clear();
}

void TEditFormBase::ShowArea(QLineEdit* name, QLabel* id, const std::string& areaId)
{
    id->setText(QString::fromStdString(areaId));
    if (!areaId.empty()) name->setText(QString::fromStdString(GetAreaFullName(areaId)));
}

void TEditFormBase::Say(const QString& text)
{
    AppMessage::Show(this, text);
}

bool TEditFormBase::LoadEntry(const std::string& query, TRecordSet& rows, const std::string& context)
{
    std::string code, text;
    TDllPlugin* plugin = Plugin();
    if (!plugin) {
        text = "no server connection";
    } else if (PublishQueries::FetchEntry(*plugin, Connection(), query, rows, code, text)) {
        return true;
    }
    WriteTextLog(FailureLogLine(context, "GetDetail", code, text));
    return false;
}

bool TEditFormBase::Submit(const std::string& statement, const QString& failMessage, std::string& newId)
{
    const bool add = IsNewEntry();
    const char* function = add ? "CSPlugin_Add" : "CSPlugin_Edit";
    std::string code, text;
    bool ok = false;
    TDllPlugin* plugin = Plugin();
    if (!plugin) {
        text = "no server connection";
    } else if (add) {
        ok = PublishQueries::AddEntry(*plugin, Connection(), statement, newId, code, text);
    } else if (const auto remove = PublishQueries::DeleteStatement(m_kind, RecordId.toStdString())) {
        ok = PublishQueries::EditEntry(*plugin, Connection(), *remove, statement, code, text);
    } else {
        text = "the record id is not a number";
    }
    if (!ok) {
        WriteTextLog(FailureLogLine("", function, code, text));
        Say(failMessage);
        return false;
    }
    Say(QStringLiteral("提交成功！"));
    return true;
}

void TEditFormBase::showEvent(QShowEvent* event)
{
    // A restore from the task bar is no new showing.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

bool TEditFormBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cxtxtdtStartAddress || watched == cxtxtdtEndAddress) {
        bool open = false;
        if (event->type() == QEvent::MouseButtonRelease)
            open = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        else if (event->type() == QEvent::KeyPress)
            open = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
        if (open) {
            watched == cxtxtdtStartAddress ? cxtxtdtStartAddressClick() : cxtxtdtEndAddressClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Installer

namespace {

template <class TWindow>
void RegisterEdit(const char* windowClass, const char* changeTitle)
{
    WindowOpeners::Register(
        QLatin1String(windowClass), [changeTitle](QWidget* owner, const QVariantMap& values) {
            TWindow window(owner);
            const QString id = values.value(QStringLiteral("RecordId")).toString().trimmed();
            window.RecordId = id.isEmpty() ? QStringLiteral("0") : id;
            const QString caption = values.value(QStringLiteral("Caption")).toString();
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
