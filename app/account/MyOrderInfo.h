#pragma once
// TfrmMyOrderInfo: the cargo and vehicle sources of the local cache that match the user's line
// subscriptions (the first two the server gives) and reached the cache after the subscription
// was made; newest first, 30 to a page, no row actions. The subscriptions are read from the
// server again before every listing. User-interface thread only.
#include "OrderQueries.h"

#include <QDialog>
#include <QString>

#include <string>

class QLineEdit;
class QPushButton;
class QTableWidget;

class TfrmMyOrderInfo : public QDialog {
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

    void FormShow();
    // The condition of the user's line subscriptions; " and 1=2" when he has none or they
    // cannot be read (a failed read is logged).
    void GetWhere(const std::string& userId, std::string& where);
    void ShowAllInfoList(const std::string& where);
    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();

    int PageCount() const { return m_pageCount; }
    int CurrentPage() const { return m_currentPage; }

    void SetServer(TDllPlugin* plugin, TUserConnection* connection);

    QTableWidget* ListGrid = nullptr;
    QLineEdit* edtPageCount = nullptr;
    QLineEdit* edtCurrentPage = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowEmpty();
    void Relist();

    std::string m_userId;
    int m_pageCount = 0;
    int m_currentPage = 1;
    OrderQueries::TServer m_server;
};
