#pragma once
// TFrmSearch: the small dialog in which the user chooses a departure region, an arrival region
// and a time scope before the main window searches. It runs no query; it returns one result
// text "kind-departureIds-arrivalIds-confirmed-scope" that the caller splits at "-".
// User-interface thread only.
#include "AreaField.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The result text: a side whose edit is empty (after trimming), or whose id list is empty,
// gives "0"; scope "1" for "一星期内的数据", else "0".
QString SearchResultText(const QString& kind, const QString& startName, const QString& startIds,
                         const QString& endName, const QString& endIds, const QString& confirmed,
                         const QString& scopeText);

class TFrmSearch : public QDialog {
public:
    static constexpr const char* kScopeTwoDays = "2天内的数据";
    static constexpr const char* kScopeOneWeek = "一星期内的数据";

    explicit TFrmSearch(QWidget* parent = nullptr);

    // "0" while a dialog is shown, "1" once "搜索" was pressed. One value for all instances.
    static QString SearchConfirmed;

    // Presets the departure (name and id list), shows the dialog modally and builds Result when
    // it has closed, however it was closed.
    void ExecuteForm(const QString& Kind, const QString& StartName, const QString& StartIds, QString& Result);
    // The result text for the dialog's current state.
    QString ResultText() const;

    void FormShow();
    void btnSearchClick();

    TAreaField* edtStartAddress = nullptr;
    QLabel* lblStartAddress = nullptr;
    TAreaField* edtEndAddress = nullptr;
    QLabel* lblEndAddress = nullptr;
    QComboBox* cbbScope = nullptr;
    QPushButton* btnSearch = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_kind;
};
