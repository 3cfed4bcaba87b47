#pragma once
// "搜索记录": the nine newest searches of the logged-in user from the local cache, with "删除" and
// "保存" (keep) on the selected record; a record double-clicked (or Enter) runs its search again in
// the main window, which hands in how (SetRunner). User-interface thread only.
#include "ServerDialog.h"

#include <QString>

#include <functional>
#include <string>

class QPushButton;
class QTableWidget;

class TfrmMySearchRecord : public TServerDialog {
public:
    explicit TfrmMySearchRecord(QWidget* parent = nullptr);

    QString UserId;  // SessionUserId, taken on showing

    void FormShow() override;
    void ShowOrderInfoList();
    void BindDataInfo() { ShowOrderInfoList(); }
    void BtnDeleteClick();
    void BtnSaveClick();

    // Runs a recorded search again: its page ("1" cargo, "2" vehicle, "3" special line) and area
    // id lists; false when it could not.
    using TRunner = std::function<bool(const QString& searchPage, const std::string& startIds,
                                       const std::string& arrivedIds)>;
    static void SetRunner(TRunner runner);
    // Runs the row's search again and closes this window; false (the window stays) when the row
    // holds no search or nothing runs searches.
    bool RunAgain(int row);

    QTableWidget* ListGrid = nullptr;
    QPushButton* BtnDelete = nullptr;
    QPushButton* BtnSave = nullptr;
};
