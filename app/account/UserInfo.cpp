/*
 * Builds the profile dialog and moves the user's profile between its widgets, the server and the
 * cache through ProfileQueries. FormShow and "重置" both read through Load. A successful read goes
 * through Fill, which fills the edits and area lists, sets m_loaded and turns "提交" on; a failed
 * read goes to RefuseUnloaded. Only FormShow mirrors the read row into the cache. Picking a
 * province or city refills the lists below it by the entry's id. "提交" gathers Fields and Areas,
 * checks their lengths and saves; only a Saved result closes the dialog.
 */
#include "UserInfo.h"

#include "AppMessage.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "InputLimits.h"
#include "RecordSet.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

QLineEdit* Edit(QWidget* parent, const char* name, int maxChars)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    // The same InputLimits value is checked again by btnSaveClick before saving.
    edit->setMaxLength(maxChars);
    return edit;
}

QComboBox* AreaList(QWidget* parent, const char* name)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setMinimumWidth(110);
    return list;
}

void FillAreaList(QComboBox* list, const std::vector<ProfileQueries::TAreaItem>& items)
{
    // Clearing and refilling emit no currentIndexChanged, so filling one list does not cascade
    // into the lists below it.
    const QSignalBlocker block(list);
    list->clear();
    for (const ProfileQueries::TAreaItem& item : items)
        list->addItem(QString::fromStdString(item.name), item.id);
    // A freshly filled list has no selection.
    list->setCurrentIndex(-1);
}

// Selects the entry of the id; an id without an entry leaves the list unselected.
void SelectArea(QComboBox* list, int id)
{
    // Id 0 or below selects nothing; a positive id with no entry makes findData return -1, which
    // also leaves the list unselected.
    list->setCurrentIndex(id > 0 ? list->findData(id) : -1);
}

int SelectedArea(const QComboBox* list)
{
    // No selection gives 0. ShowCity and ShowCounty treat 0 as having no parent, and 0 is what
    // Areas reports for that level.
    return list->currentIndex() >= 0 ? list->currentData().toInt() : 0;
}

std::string Typed(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

}  // namespace

TFrmUserInfo::TFrmUserInfo(QWidget* parent) : TServerDialog(parent)
{
    setWindowTitle(QStringLiteral("修改资料"));

    cxtxtdtCompanyName = Edit(this, "cxtxtdtCompanyName", InputLimits::kAddress);
    cxtxtdtBusinessLicense = Edit(this, "cxtxtdtBusinessLicense", InputLimits::kAddress);
    cxrchdtRemark = new QTextEdit(this);
    cxrchdtRemark->setObjectName(QStringLiteral("cxrchdtRemark"));
    cxrchdtRemark->setAcceptRichText(false);
    cxrchdtRemark->setMinimumHeight(80);
    cxtxtdtLinkPerson = Edit(this, "cxtxtdtLinkPerson", InputLimits::kPerson);
    cxtxtdtAddress = Edit(this, "cxtxtdtAddress", InputLimits::kAddress);
    cxtxtdtLinkPhone = Edit(this, "cxtxtdtLinkPhone", InputLimits::kPhone);
    cxtxtdtMobile = Edit(this, "cxtxtdtMobile", InputLimits::kPhone);
    cxtxtdtEmail = Edit(this, "cxtxtdtEmail", InputLimits::kAddress);
    cxtxtdtFax = Edit(this, "cxtxtdtFax", InputLimits::kPhone);
    cxtxtdtQQ = Edit(this, "cxtxtdtQQ", InputLimits::kShort);
    cxtxtdtUrl = Edit(this, "cxtxtdtUrl", InputLimits::kAddress);
    cbbProvinces = AreaList(this, "cbbProvinces");
    cbbCity = AreaList(this, "cbbCity");
    cbbRegion = AreaList(this, "cbbRegion");
    // currentIndexChanged also fires on setCurrentIndex from code, which the cascade in Fill
    // depends on.
    connect(cbbProvinces, &QComboBox::currentIndexChanged, this, [this] { cbbProvincesPropertiesChange(); });
    connect(cbbCity, &QComboBox::currentIndexChanged, this, [this] { cbbCityPropertiesChange(); });

    auto* company = new QGroupBox(QStringLiteral("公司资料"), this);
    auto* companyForm = new QFormLayout(company);
    companyForm->addRow(QStringLiteral("公司名称："), cxtxtdtCompanyName);
    companyForm->addRow(QStringLiteral("营业执照号码："), cxtxtdtBusinessLicense);
    auto* areas = new QHBoxLayout;
    areas->addWidget(cbbProvinces);
    areas->addWidget(cbbCity);
    areas->addWidget(cbbRegion);
    areas->addStretch();
    companyForm->addRow(QStringLiteral("所在城市："), areas);
    companyForm->addRow(QStringLiteral("地址："), cxtxtdtAddress);
    companyForm->addRow(QStringLiteral("网址："), cxtxtdtUrl);
    companyForm->addRow(QStringLiteral("公司简介："), cxrchdtRemark);

    auto* contact = new QGroupBox(QStringLiteral("联系方式"), this);
    auto* contactGrid = new QGridLayout(contact);
    const std::pair<const char*, QLineEdit*> contacts[] = {
        {"联系人：", cxtxtdtLinkPerson}, {"联系电话：", cxtxtdtLinkPhone}, {"手机号码：", cxtxtdtMobile},
        {"邮箱：", cxtxtdtEmail},        {"传真：", cxtxtdtFax},           {"QQ：", cxtxtdtQQ},
    };
    int at = 0;
    // Two pairs per row: pair at, as label then edit, goes to row at/2, columns (at%2)*2 and the
    // one after. For example, at=3 (邮箱) lands in row 1, columns 2 and 3, so the six pairs fill
    // three rows.
    for (const auto& [caption, edit] : contacts) {
        // The captions are char literals, decoded here as UTF-8.
        auto* label = new QLabel(QString::fromUtf8(caption), contact);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        contactGrid->addWidget(label, at / 2, (at % 2) * 2);
        contactGrid->addWidget(edit, at / 2, (at % 2) * 2 + 1);
        ++at;
    }
    // Only the edit columns 1 and 3 take spare width; the label columns keep their natural size.
    contactGrid->setColumnStretch(1, 1);
    contactGrid->setColumnStretch(3, 1);

    btnSave = new QPushButton(QStringLiteral("提交"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnReset = new QPushButton(QStringLiteral("重置"), this);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    for (QPushButton* button : {btnSave, btnReset}) button->setAutoDefault(false);
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnReset);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(company);
    layout->addWidget(contact);
    layout->addLayout(buttons);
    setMinimumWidth(600);
}

bool TFrmUserInfo::Load(TRecordSet& row)
{
    TServerCall server = m_server.Call();
    // A read that succeeds but returns an empty row also counts as failed and is logged with the
    // server's current error.
    if (ProfileQueries::LoadProfile(server, SessionUserId, row) && !row.IsEmpty()) return true;
    WriteTextLog(FailureLogLine("修改用户资料－", "GetDetail", server.ErrorCode(), server.ErrorText()));
    return false;
}

void TFrmUserInfo::FormShow()
{
    TRecordSet row;
    if (!Load(row)) {
        RefuseUnloaded();
        return;
    }
    const ProfileQueries::TProfileFields fields = ProfileQueries::FieldsOf(row);
    // Only showing writes the read row into the cache; "重置" does not.
    ProfileQueries::MirrorProfile(SessionUserId, VariantText(row.FieldByName("UserGradeId")), fields);
    Fill(fields, ProfileQueries::AreasOf(row));
}

void TFrmUserInfo::btnResetClick()
{
    TRecordSet row;
    if (!Load(row)) {
        RefuseUnloaded();
        return;
    }
    Fill(ProfileQueries::FieldsOf(row), ProfileQueries::AreasOf(row));
}

void TFrmUserInfo::RefuseUnloaded()
{
    // Saving the empty edits of an unread profile would blank the user's server rows; until one
    // read succeeds ("重置" or reopening reads again) there is nothing to submit.
    if (!m_loaded) btnSave->setEnabled(false);
    AppMessage::Show(this, QString::fromUtf8(kLoadFailed));
}

void TFrmUserInfo::Fill(const ProfileQueries::TProfileFields& f, const ProfileQueries::TAreaIds& areas)
{
    const std::pair<QLineEdit*, const std::string*> edits[] = {
        {cxtxtdtCompanyName, &f.company},
        {cxtxtdtBusinessLicense, &f.licence},
        {cxtxtdtLinkPerson, &f.contact},
        {cxtxtdtAddress, &f.address},
        {cxtxtdtLinkPhone, &f.phone},
        {cxtxtdtMobile, &f.mobile},
        {cxtxtdtEmail, &f.email},
        {cxtxtdtFax, &f.fax},
        {cxtxtdtQQ, &f.qq},
    };
    // The flag and the button are set before filling, so every successful read turns "提交" back on.
    m_loaded = true;
    btnSave->setEnabled(true);
    for (const auto& [edit, value] : edits) edit->setText(QString::fromStdString(*value));
    cxrchdtRemark->setPlainText(QString::fromStdString(f.summary));
    // The URL is not among the read fields and Fields leaves it out, so it starts empty on every
    // fill and is only length-checked at save.
    cxtxtdtUrl->clear();

    // ShowProvinces empties both lower lists. Selecting the province then fires the signal that
    // fills the cities of that province, and selecting the city fills its counties. The order
    // matters: selecting a city before its list is filled finds no entry and leaves it unselected.
    ShowProvinces();
    SelectArea(cbbProvinces, areas.province);
    SelectArea(cbbCity, areas.city);
    SelectArea(cbbRegion, areas.county);
}

void TFrmUserInfo::ShowProvinces()
{
    FillAreaList(cbbProvinces, ProfileQueries::Provinces());
    FillAreaList(cbbCity, {});
    FillAreaList(cbbRegion, {});
}

void TFrmUserInfo::ShowCity(int provinceId)
{
    // A province id of 0, meaning none selected, gives an empty city list.
    FillAreaList(cbbCity, provinceId > 0 ? ProfileQueries::ChildAreas(provinceId)
                                         : std::vector<ProfileQueries::TAreaItem>{});
    // The county list is emptied on every province change, since its entries belong to the
    // previous city.
    FillAreaList(cbbRegion, {});
}

void TFrmUserInfo::ShowCounty(int cityId)
{
    FillAreaList(cbbRegion,
                 cityId > 0 ? ProfileQueries::ChildAreas(cityId) : std::vector<ProfileQueries::TAreaItem>{});
}

void TFrmUserInfo::cbbProvincesPropertiesChange()
{
    // By the entry's id, not its name: names such as "鼓楼区" stand for several areas.
    ShowCity(SelectedArea(cbbProvinces));
}

void TFrmUserInfo::cbbCityPropertiesChange()
{
    ShowCounty(SelectedArea(cbbCity));
}

ProfileQueries::TProfileFields TFrmUserInfo::Fields() const
{
    ProfileQueries::TProfileFields f;
    f.company = Typed(cxtxtdtCompanyName);
    f.address = Typed(cxtxtdtAddress);
    f.contact = Typed(cxtxtdtLinkPerson);
    f.email = Typed(cxtxtdtEmail);
    f.phone = Typed(cxtxtdtLinkPhone);
    f.mobile = Typed(cxtxtdtMobile);
    f.fax = Typed(cxtxtdtFax);
    f.qq = Typed(cxtxtdtQQ);
    f.summary = cxrchdtRemark->toPlainText().toStdString();
    f.licence = Typed(cxtxtdtBusinessLicense);
    return f;
}

ProfileQueries::TAreaIds TFrmUserInfo::Areas() const
{
    // Province, city, county order, with 0 where a list has no selection.
    return {SelectedArea(cbbProvinces), SelectedArea(cbbCity), SelectedArea(cbbRegion)};
}

void TFrmUserInfo::btnSaveClick()
{
    // No save before a successful read, or without a plug-in; both return with no message.
    if (!m_loaded || !m_server.Plugin()) return;
    const ProfileQueries::TProfileFields f = Fields();
    // An empty refusal means every field is within its limit; otherwise the refusal is shown and
    // nothing is sent.
    const QString refusal = InputLimits::CheckFields({
        {QStringLiteral("公司名称"), f.company, InputLimits::kAddress},
        {QStringLiteral("营业执照号码"), f.licence, InputLimits::kAddress},
        {QStringLiteral("地址"), f.address, InputLimits::kAddress},
        {QStringLiteral("网址"), Typed(cxtxtdtUrl), InputLimits::kAddress},
        {QStringLiteral("公司简介"), f.summary, InputLimits::kRemark},
        {QStringLiteral("联系人"), f.contact, InputLimits::kPerson},
        {QStringLiteral("联系电话"), f.phone, InputLimits::kPhone},
        {QStringLiteral("手机号码"), f.mobile, InputLimits::kPhone},
        {QStringLiteral("邮箱"), f.email, InputLimits::kAddress},
        {QStringLiteral("传真"), f.fax, InputLimits::kPhone},
        {QStringLiteral("QQ"), f.qq, InputLimits::kShort},
    });
    if (!refusal.isEmpty()) {
        AppMessage::Show(this, refusal);
        return;
    }
    TServerCall server = m_server.Call();
    switch (ProfileQueries::SaveProfile(server, SessionUserId, f, Areas())) {
        // A save that did not reach the server must not pass unnoticed: the window stays open with
        // the typed values.
        case ProfileQueries::TSaveResult::ServerFailed:
        case ProfileQueries::TSaveResult::LocalFailed:
            AppMessage::Show(this, QStringLiteral("修改失败！"));
            break;
        case ProfileQueries::TSaveResult::Saved:
            AppMessage::Show(this, QStringLiteral("修改成功！"));
            accept();
            break;
    }
}
