/*
 * Builds the map dialog. A label covering the window carries the picture, and 34 flat buttons
 * placed from a table act as region links. Each click passes the link's text to
 * cxhyprlnkdtmapClick, which takes a direct pick or opens the region's tree and accepts on a pick.
 * Every close goes through done, which calls FormClose once per showing. Only an accepted close
 * with a caller code writes the pick back into the parent window.
 */
#include "AreaMap.h"

#include "AreaPick.h"
#include "ProvinceTreeMenu.h"
#include "Settings.h"

#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

// Where one link sits: its object name, shown text, left and top in the dialog, and width; all
// links share kLinkHeight. Three-character names get 49 pixels, the others 33.
struct TMapLinkPlace {
    const char* component;
    const char* text;
    int left;
    int top;
    int width;
};

// Positions fit the delivered picture of the map (the label's top left corner).
const TMapLinkPlace kLinks[] = {
    {"cxhyprlnkdtmap", "新疆", 120, 168, 33}, {"cxhyprlnkdt1", "甘肃", 216, 208, 33},
    {"cxhyprlnkdt3", "青海", 208, 272, 33},   {"cxhyprlnkdt4", "西藏", 104, 320, 33},
    {"cxhyprlnkdt5", "内蒙古", 320, 208, 49}, {"cxhyprlnkdt6", "北京", 424, 200, 33},
    {"cxhyprlnkdt7", "河北", 416, 240, 33},   {"cxhyprlnkdt8", "宁夏", 320, 256, 33},
    {"cxhyprlnkdt9", "山西", 384, 256, 33},   {"cxhyprlnkdt10", "山东", 448, 264, 33},
    {"cxhyprlnkdt11", "天津", 472, 224, 33},  {"cxhyprlnkdt12", "辽宁", 488, 176, 33},
    {"cxhyprlnkdt13", "吉林", 520, 144, 33},  {"cxhyprlnkdt14", "黑龙江", 528, 80, 49},
    {"cxhyprlnkdt15", "河南", 400, 304, 33},  {"cxhyprlnkdt16", "安徽", 448, 336, 33},
    {"cxhyprlnkdt17", "江苏", 480, 304, 33},  {"cxhyprlnkdt18", "上海", 512, 328, 33},
    {"cxhyprlnkdt19", "陕西", 352, 304, 33},  {"cxhyprlnkdt20", "四川", 280, 352, 33},
    {"cxhyprlnkdt21", "重庆", 344, 368, 33},  {"cxhyprlnkdt22", "湖北", 392, 352, 33},
    {"cxhyprlnkdt23", "湖南", 392, 392, 33},  {"cxhyprlnkdt24", "贵州", 336, 416, 33},
    {"cxhyprlnkdt25", "云南", 264, 456, 33},  {"cxhyprlnkdt26", "广西", 360, 456, 33},
    {"cxhyprlnkdt27", "广东", 424, 456, 33},  {"cxhyprlnkdt28", "澳门", 392, 496, 33},
    {"cxhyprlnkdt29", "香港", 440, 488, 33},  {"cxhyprlnkdt30", "海南", 384, 536, 33},
    {"cxhyprlnkdt31", "浙江", 496, 368, 33},  {"cxhyprlnkdt32", "江西", 440, 392, 33},
    {"cxhyprlnkdt33", "福建", 464, 424, 33},  {"cxhyprlnkdt34", "台湾", 520, 448, 33},
};

constexpr int kLinkHeight = 18;

// Link look: readable on every colour of the map, underlined when the pointer is on it.
const char* const kLinkStyle =
    "QPushButton { color: #0b3d91; background: rgba(255,255,255,170); border: none; border-radius: 3px;"
    " padding: 0px; min-width: 0px; min-height: 0px; font-size: 12px; }"
    "QPushButton:hover { color: #c0392b; text-decoration: underline; background: rgba(255,255,255,230); }"
    "QPushButton:focus { border: 1px dotted #0b3d91; }";

}  // namespace

TFrmArea::TFrmArea(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmArea"));
    setWindowTitle(QStringLiteral("中国地图"));
    // Title and close button only, with no minimise or maximise; the size is fixed at kMapWidth by
    // kMapHeight.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kMapWidth, kMapHeight);

    // Created before the links so that they, as later siblings, stack above it.
    imgMap = new QLabel(this);
    imgMap->setObjectName(QStringLiteral("imgMap"));
    imgMap->setGeometry(0, 0, kMapWidth, kMapHeight);
    imgMap->setStyleSheet(QStringLiteral("background: #eef5fb;"));
    // The map, not the first region, holds the focus when the window opens; Tab reaches the links.
    imgMap->setFocusPolicy(Qt::StrongFocus);
    const QString picture = MapPicturePath();
    // With no picture found only the background colour shows; the links still work.
    if (!picture.isEmpty()) imgMap->setPixmap(QPixmap(picture));

    for (const TMapLinkPlace& place : kLinks) {
        auto* link = new QPushButton(QString::fromUtf8(place.text), this);
        link->setObjectName(QLatin1String(place.component));
        link->setGeometry(place.left, place.top, place.width, kLinkHeight);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(QLatin1String(kLinkStyle));
        // No link becomes the dialog's default button, so Enter does not press one.
        link->setAutoDefault(false);
        connect(link, &QPushButton::clicked, this, [this, link] { cxhyprlnkdtmapClick(link->text()); });
    }
}

QString TFrmArea::MapPicturePath()
{
    // The delivered directory is tried before the program directory; the first file that exists
    // wins.
    for (const QString& dir : {Settings::DeliveredDirectory(), Settings::ProgramDirectory()}) {
        const QString path = dir + QLatin1String(kMapPictureFile);
        if (QFile::exists(path)) return path;
    }
    return {};
}

QPushButton* TFrmArea::MapLink(const QString& name) const
{
    for (QPushButton* link : MapLinks())
        if (link->text() == name) return link;
    return nullptr;
}

QList<QPushButton*> TFrmArea::MapLinks() const
{
    // Only direct QPushButton children, which in this window are the links alone.
    return findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
}

void TFrmArea::cxhyprlnkdtmapClick(const QString& name)
{
    // Macau and Taiwan skip the tree: the pick is copied and the map closes as accepted.
    if (const auto pick = AreaPick::DirectPick(name)) {
        PickedName = pick->PickedName;
        PickedIdList = pick->PickedIdList;
        PickedId = pick->PickedId;
        accept();
        return;
    }
    TFrmProvince province(this);
    province.ProvinceName = name;
    province.exec();
    // Closed without a double-click: the map stays open for another region.
    if (!province.Picked()) return;
    PickedName = province.Picked()->PickedName;
    PickedIdList = province.Picked()->PickedIdList;
    PickedId = province.Picked()->PickedId;
    accept();
}

void TFrmArea::showEvent(QShowEvent* event)
{
    // Reset on each showing so a dialog shown again writes back again.
    m_closed = false;
    imgMap->setFocus();
    QDialog::showEvent(event);
}

void TFrmArea::done(int result)
{
    // done may run more than once for one closing. The flag limits FormClose to one run, before
    // the base class hides the window.
    if (!m_closed) {
        m_closed = true;
        FormClose(result == QDialog::Accepted);
    }
    QDialog::done(result);
}

void TFrmArea::FormClose(bool picked)
{
    // Esc or the close button is a change of mind: the area chosen before stays.
    if (!picked || CallerCode.isEmpty()) return;
    // The owner given to the constructor. The write-back's result is not checked, so a mismatched
    // owner or code writes nothing without notice.
    AreaPick::WriteBack(parentWidget(), CallerCode, {PickedName, PickedIdList, PickedId});
}
