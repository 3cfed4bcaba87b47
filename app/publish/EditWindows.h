#pragma once
// TEditFormBase: what the three publishing windows (TEditSourceform, TEditCarform,
// TEditSpecialform) share. The opener sets RecordId ("0" for a new entry, else the key of the
// user's own entry to change) and shows the window modally; on showing, the window fills its
// lists and, for a change, loads the entry from the server. Departure and destination are picked
// on the map (TFrmArea), which writes the name and the single area id back into the two target
// widgets named as AreaPick's table says. A submit that is refused or fails leaves every field as
// the user typed it; a successful one closes the window. User-interface thread only; a server
// call blocks for the plug-in caller's task time-out at most.
#include "AreaField.h"
#include "PublishQueries.h"
#include "ServerDialog.h"

#include <QString>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TRecordSet;

class TEditFormBase : public TServerDialog {
public:
    // Set by the opener before showing.
    QString RecordId = QStringLiteral("0");

    virtual void btnSaveClick() = 0;
    virtual void btnResetClick() = 0;
    void cxtxtdtStartAddressClick();
    void cxtxtdtEndAddressClick();
    void btn5Click();
    void lst1DblClick();

    static constexpr const char* kLoadFailed = "信息读取失败，请稍后再试。";

    bool IsNewEntry() const
    {
        return RecordId.trimmed() == QLatin1String("0") || RecordId.trimmed().isEmpty();
    }

    TAreaField* cxtxtdtStartAddress = nullptr;
    QLabel* cxlblStartAddress = nullptr;
    TAreaField* cxtxtdtEndAddress = nullptr;
    QLabel* cxlblEndAddress = nullptr;
    QPushButton* btn5 = nullptr;  // "短语": shows or hides the phrase list
    QListWidget* lst1 = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnReset = nullptr;

protected:
    // windowClass: the class the area picker writes back to; the codes: its caller codes for
    // departure and destination.
    TEditFormBase(TPublishKind kind, const QString& windowClass, const QString& title,
                  const QString& startCode, const QString& endCode, QWidget* parent);

    // The edit a chosen phrase is appended to.
    virtual QPlainTextEdit* PhraseTarget() const = 0;

    // ---- Building the form
    // A caption in `column` (a red "*" before it when required) and the field in column + 2,
    // spanning `span` columns.
    void AddRow(QGridLayout* grid, int row, const QString& caption, QWidget* field, bool required,
                int span = 1, int column = 0);
    // An edit that takes at most maxChars characters (InputLimits).
    QLineEdit* AddEdit(const char* name, int maxChars);
    // The area row: read-only name edit (a click opens the map), hidden id label, "选择..." button.
    QWidget* AreaField(bool start, const char* buttonName);
    QPlainTextEdit* AddRemark(const char* name);
    // The buttons row (btn5 optional, then btnSave and btnReset).
    QWidget* ButtonRow(bool withPhrases);
    void FillPhrases(const QStringList& phrases);
    // The group "重发设置": the automatic-resend list (T_Item class 13) and the count list.
    QWidget* ResendGroup(const char* autoName, const QString& autoCaption, QComboBox*& isAuto,
                         QComboBox*& num);
    static void FillResendLists(QComboBox* isAuto, QComboBox* num);
    // RefreshTime (an ItemId) selects its name in isAuto, RefreshNum its entry in num.
    static void SelectLoadedResend(QComboBox* isAuto, QComboBox* num, const TRecordSet& entry);
    // The resend values of the two lists as they are sent.
    static std::string ResendItemId(const QComboBox* isAuto);
    static std::string ResendCount(const QComboBox* num);

    // ---- Working
    // The entry of RecordId, fetched with `query`; false when the call failed (logged with
    // `context`) or found no row: then the user is told and "提交" stays off until a read succeeds.
    bool LoadEntry(const std::string& query, TRecordSet& rows, const std::string& context);
    // Sends the statement: "CSPlugin_Add" for a new entry (newId: the server's key, may be
    // empty), else "CSPlugin_Edit" with the delete of RecordId. A statement too long for the wire
    // is refused with a message. Offline, the user may keep it in the outbox (summary names it
    // there). A failure is logged and shown as failMessage; success shows "提交成功！".
    enum class TSubmit { Sent, Kept, NotSent };
    TSubmit Submit(const std::string& statement, const QString& summary, const QString& failMessage,
                   std::string& newId);
    void Say(const QString& text);
    // Both area names and ids emptied.
    void ClearAreas();

private:
    TPublishKind m_kind;
    QString m_startCode;
    QString m_endCode;
};

// Registers the three publishing windows with the window openers (WindowOpeners.h).
void InstallEditWindows();
