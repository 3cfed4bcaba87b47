#pragma once
// TMainAreaTree: the left band of the main window: the query scope bsknlblTitle over the area tree
// tvNavTree ("全国", its provinces and their cities, from the cache dictionary). A double click on
// an area shows the lists of the information that departs there and opens the area's branch;
// it never folds one (the arrows do). User-interface thread only.
#include <QWidget>

class QLabel;
class QTreeWidget;
class TMainLists;

class TMainAreaTree : public QWidget {
public:
    // lists must outlive the tree.
    TMainAreaTree(TMainLists& lists, QWidget* parent);

    void ShowProvinces();
    void tvNavTreeDblClick();

    QLabel* bsknlblTitle = nullptr;
    QTreeWidget* tvNavTree = nullptr;

private:
    TMainLists& m_lists;
};
