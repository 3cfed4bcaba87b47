/*
 * A fixed-size dialog that shows one region's area tree. Each showing centres it on the primary
 * screen, and FormShow then clears the previous pick, loads the tree for ProvinceName into m_root
 * and mirrors it as tree items. A double-click maps the selected item back to its node by walking
 * child indexes down from m_root, accepts, and stores the pick built from that path. The item tree
 * and m_root must keep the same shape, since row indexes are the only link between them.
 */
#include "ProvinceTreeMenu.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Used by setFixedSize, so the window cannot be resized.
constexpr int kTreeClientWidth = 301;
constexpr int kTreeClientHeight = 499;

// Children are added in node order, so an item's row among its siblings equals the node's index in
// its parent's children.
QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const AreaPick::TAreaNode& node)
{
    auto* item = new QTreeWidgetItem(parent, QStringList{node.name});
    for (const AreaPick::TAreaNode& child : node.children) AddNode(item, child);
    return item;
}

}  // namespace

QString TFrmProvince::Caption(const QString& provinceName)
{
    const QString caption = QStringLiteral("选择地区");
    return provinceName.isEmpty() ? caption : caption + QStringLiteral("：") + provinceName;
}

TFrmProvince::TFrmProvince(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmProvince"));
    setWindowTitle(Caption({}));
    // CustomizeWindowHint drops the default buttons, leaving only the title and the close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(kTreeClientWidth, kTreeClientHeight);

    tv1 = new QTreeWidget(this);
    tv1->setObjectName(QStringLiteral("tv1"));
    tv1->setHeaderHidden(true);
    tv1->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tv1);

    connect(tv1, &QTreeWidget::itemDoubleClicked, this, [this] { tv1DblClick(); });
}

void TFrmProvince::showEvent(QShowEvent* event)
{
    // primaryScreen can be null; the dialog then keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    FormShow();
    QDialog::showEvent(event);
}

void TFrmProvince::FormShow()
{
    setWindowTitle(Caption(ProvinceName));
    tv1->clear();
    // Cleared on each showing, so a close without a double-click leaves Picked() empty.
    m_picked.reset();
    m_root = AreaPick::LoadProvinceTree(AreaPick::ProvinceRootText(ProvinceName));
    // Added under the invisible root, so m_root becomes the single top-level item and contributes
    // no index of its own.
    QTreeWidgetItem* root = AddNode(tv1->invisibleRootItem(), m_root);
    root->setExpanded(true);
    tv1->setCurrentItem(root);
}

void TFrmProvince::tv1DblClick()
{
    const QList<QTreeWidgetItem*> selected = tv1->selectedItems();
    if (selected.isEmpty()) return;

    // The item's place in the tree is its place among the rows it was built from.
    std::vector<int> indexes;
    // Climbs until the top-level item, whose parent() is null. A county in row 2 under the city in
    // row 0 gives {0, 2}, and the path becomes m_root, children[0], then its children[2].
    for (QTreeWidgetItem* item = selected.first(); item->parent(); item = item->parent())
        indexes.insert(indexes.begin(), item->parent()->indexOfChild(item));
    std::vector<const AreaPick::TAreaNode*> path{&m_root};
    for (const int index : indexes) {
        const auto& children = path.back()->children;
        // A row with no matching node means the items and m_root differ; nothing is picked and the
        // dialog stays open.
        if (index < 0 || index >= static_cast<int>(children.size())) return;
        path.push_back(&children[static_cast<std::size_t>(index)]);
    }

    // accept() ends exec's loop only once control returns to it, so m_picked is set before the
    // caller's exec returns.
    accept();
    m_picked = AreaPick::PickFromPath(path);
}
