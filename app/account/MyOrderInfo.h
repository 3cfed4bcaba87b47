#pragma once
// TfrmMyOrderInfo: the cargo and vehicle sources of the local cache that match the user's line
// subscriptions (the first two the server gives) and reached the cache after the subscription
// was made; newest first, 30 to a page; a row opens its entry's detail view. The subscriptions
// are read from the server again before every listing. User-interface thread only.
#include "OrderQueries.h"
#include "ServerDialog.h"

#include <QString>

#include <string>

class QLineEdit;
class QPushButton;
class QTableWidget;
class TPager;

class TfrmMyOrderInfo : public TServerDialog {
public:
    enum Column {
        Kind,
        Start,
        Arrived,
        Note,
        AddTime,
        Hidden1,
        Hidden2,
        Hidden3,
        InforId,
        InType,
        ColumnCount
    };

    explicit TfrmMyOrderInfo(QWidget* parent = nullptr);

    void FormShow() override;
    // The condition of the user's line subscriptions; " and 1=2" when he has none or they
    // cannot be read (a failed read is logged).
    void GetWhere(const std::string& userId, std::string& where);
    void ShowAllInfoList(const std::string& where);
    // The row's detail view (double click, Enter); false when the row names no entry.
    bool OpenRow(int row);

    int PageCount() const;
    int CurrentPage() const;

    QTableWidget* ListGrid = nullptr;
    TPager* Pager = nullptr;

private:
    void ShowEmpty();
    void Relist();

    std::string m_userId;
};
