/*
 * Builds the main window's area tree from the cache and turns a double click on an area into a
 * departure filter for TMainLists. ShowProvinces fills the tree and stores each area's id on its
 * item. tvNavTreeDblClick reads that id back, adds the ids of its sub-areas and hands the name,
 * the id list and the filter to the lists.
 */
#include "MainAreaTree.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "MainListQueries.h"
#include "MainLists.h"

#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Each item's area id is stored under this role as text.
constexpr int kAreaIdRole = Qt::UserRole;

}  // namespace

TMainAreaTree::TMainAreaTree(TMainLists& lists, QWidget* parent) : QWidget(parent), m_lists(lists)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    bsknlblTitle = new QLabel(QStringLiteral("查询范围：全国"), this);
    bsknlblTitle->setObjectName(QStringLiteral("bsknlblTitle"));
    bsknlblTitle->setStyleSheet(QStringLiteral("font-weight: 600; color: #2c4a66; padding: 4px 2px;"));
    layout->addWidget(bsknlblTitle);

    tvNavTree = new QTreeWidget(this);
    tvNavTree->setObjectName(QStringLiteral("tvNavTree"));
    tvNavTree->setHeaderHidden(true);
    tvNavTree->setColumnCount(1);
    tvNavTree->setToolTip(QStringLiteral("双击地区，按出发地查看信息"));
    // A double click picks an area; the tree's own toggle would fold it away again right after
    // (or fold the whole country). Areas open on a double click and fold by their arrow.
    tvNavTree->setExpandsOnDoubleClick(false);
    layout->addWidget(tvNavTree, 1);
    connect(tvNavTree, &QTreeWidget::itemDoubleClicked, this, [this] { tvNavTreeDblClick(); });
}

void TMainAreaTree::ShowProvinces()
{
    tvNavTree->clear();
    auto* root = new QTreeWidgetItem(tvNavTree, {QStringLiteral("全国")});
    // When the cache query gives nothing, the tree keeps only the "全国" root.
    if (const auto provinces = QueryCacheTable(MainListQueries::ProvincesSql())) {
        for (provinces->First(); !provinces->Eof(); provinces->Next()) {
            auto* province =
                new QTreeWidgetItem(root, {QString::fromStdString(provinces->FieldByName("Province_city"))});
            const std::string id = provinces->FieldByName("ID");
            province->setData(0, kAreaIdRole, QString::fromStdString(id));
            const auto citiesSql = MainListQueries::CitiesSql(id);
            // A province whose id CitiesSql refuses, or whose city query gives nothing, has no
            // children.
            const auto cities = citiesSql ? QueryCacheTable(*citiesSql) : nullptr;
            for (int row = 0; cities && row < cities->RowCount(); ++row) {
                auto* city = new QTreeWidgetItem(
                    province, {QString::fromStdString(cities->Value(row, "Province_city"))});
                city->setData(0, kAreaIdRole, QString::fromStdString(cities->Value(row, "ID")));
            }
        }
    }
    root->setExpanded(true);
}

void TMainAreaTree::tvNavTreeDblClick()
{
    QTreeWidgetItem* node = tvNavTree->currentItem();
    // A double click that leaves no selected current item does nothing, and the title stays as it
    // was.
    if (!node || !node->isSelected()) return;
    const QString name = node->text(0);
    bsknlblTitle->setText(QStringLiteral("查询范围：") + name);

    node->setExpanded(true);
    // The root covers the whole country: scope "0" with a blank filter.
    if (!node->parent()) return m_lists.ShowArea(name, QStringLiteral("0"), QStringLiteral(" "));
    // The node's own id: names repeat across the country (districts of different cities).
    std::string id = node->data(0, kAreaIdRole).toString().toStdString();
    // An item without a stored id falls back to a lookup by its name.
    if (id.empty()) id = std::to_string(GetAreaIdByName(name.toStdString()));
    const std::string children = GetChildAreaIds(id);
    // An area without sub-areas filters by itself.
    const std::string list = children.empty() ? id : id + "," + children;
    // When DepartureFilter refuses the list, the lists keep their current scope and filter, and
    // only the name changes, as the title already has.
    if (const auto filter = MainListQueries::DepartureFilter(list))
        m_lists.ShowArea(name, QString::fromStdString(list), QString::fromStdString(*filter));
    else
        m_lists.ShowArea(name, m_lists.State().ScopeAreaIds, m_lists.State().Filter);
}
