#pragma once
// TFrmProfileSearch: what the service and tariff searches share. A name, a from-to date range and
// "搜索" list the matching rows of one local table, 30 a page; the window opens on all rows (the
// search with nothing typed), and the condition of the last search is kept for paging. User-interface thread
// only.
#include "ServerDialog.h"
#include "TariffQueries.h"

#include <QDateEdit>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TPager;

// A date edit that may hold no date: its minimum date stands for "none" and shows blank.
// Delete or Backspace empties it.
class TOptionalDateEdit : public QDateEdit {
public:
    explicit TOptionalDateEdit(QWidget* parent = nullptr);
    void Clear();
    bool IsEmpty() const;
    // "yyyy-MM-dd", or empty.
    QString Text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TFrmProfileSearch : public TServerDialog {
public:
    void FormShow() override;
    void btnSearchClick();
    void DataInfoBind(const std::string& filter);

    const std::string& Filter() const { return m_filter; }

    QLabel* lblName = nullptr;
    QLineEdit* cxtxtdtName = nullptr;
    QLabel* lblTime = nullptr;
    TOptionalDateEdit* cxdtdtStart = nullptr;
    TOptionalDateEdit* cxdtdtEnd = nullptr;
    QPushButton* btnSearch = nullptr;
    QTableWidget* ListGrid = nullptr;
    TPager* Pager = nullptr;

protected:
    TFrmProfileSearch(const TSearchTable& table, QWidget* parent);

private:
    const TSearchTable& m_table;
    std::string m_filter;
};
