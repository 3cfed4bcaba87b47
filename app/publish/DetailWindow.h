#pragma once
// TFrmDetailBase: what the three detail windows share. The opener sets RecordId and
// PublisherUserId and shows the window; on showing, the entry and then its publisher are fetched
// from the server (through the data module's dlplgn1 and conUserConn unless others are set), the
// upper section is filled by the window itself and the lower section "相关信息" here. The three
// buttons give the publisher a point, bookmark the entry (both in the local cache) and open the
// publisher's company page. An entry the server no longer has shows "该信息已删除" instead of an
// empty form; a deletion of the shown entry told through WindowOpeners::NotifyEntriesDeleted
// while the window is open shows the same over the greyed entry, and the bookmark is disabled.
// User-interface thread only; a fetch blocks for the plug-in caller's task time-out at most.
#include "DetailQueries.h"
#include "ServerDialog.h"

#include <QString>
#include <QUrl>

#include <functional>

class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QTextEdit;
class TRecordSet;

class TFrmDetailBase : public TServerDialog {
public:
    // Set by the opener before showing.
    QString RecordId;
    QString PublisherUserId;

    ~TFrmDetailBase() override;

    void FormShow() override;
    void btn1Click();
    void btn2Click();
    void btn3Click();

    // Seam: the browser.
    void SetUrlOpener(std::function<void(const QUrl&)> opener);

    // The publisher's UserId as the entry itself gives it (empty until an entry was shown).
    const QString& EntryUserId() const { return m_entryUserId; }
    // True once the entry is known to be deleted (missing on the server, or told so).
    bool EntryDeleted() const { return m_deleted; }

    // "该信息已删除", hidden while the entry exists.
    QLabel* lblDeleted = nullptr;

    // "相关信息"
    QLabel* cxlblUserName = nullptr;
    QLabel* cxlblLinkPerson = nullptr;
    QLabel* cxlblMobile = nullptr;
    QLabel* cxlblPhone = nullptr;
    QLabel* cxlblCompanyName = nullptr;
    QLabel* cxlblQQ = nullptr;
    QLabel* cxlblEmail = nullptr;
    QLabel* cxlblFax = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;

protected:
    TFrmDetailBase(TDetailKind kind, const QString& title, QWidget* parent);

    // Fills the upper section from the entry's current row.
    virtual void FillEntry(const TRecordSet& entry) = 0;
    // The text the bookmark is stored under.
    virtual QString BookmarkTitle() const = 0;

    // For the windows' own sections: the group box of the upper section, a value label with its
    // caption placed at (row, pair) of a grid, a value shown by the label rules, and a note line.
    QGroupBox* UpperSection() const { return m_upper; }
    QLabel* AddValue(QGridLayout* grid, int row, int pair, const QString& caption, const char* name);
    QTextEdit* AddNote(QGridLayout* grid, int row, const QString& caption, const char* name);
    static void Show(QLabel* label, const std::string& text);
    static void AddNoteLine(QTextEdit* note, const std::string& text);

private:
    void BuildLowerSection(QGridLayout* grid);
    // The entry is gone while shown: the message over the greyed entry, no bookmark.
    void ShowDeleted();
    // The entry was gone before it was shown: the message alone.
    void ShowMissing();
    void FillPublisher(const TRecordSet& publisher);
    bool Fetch(const std::string& query, TRecordSet& rows);

    TDetailKind m_kind;
    QGroupBox* m_upper = nullptr;
    QGroupBox* m_lower = nullptr;
    int m_deletionListener = 0;
    bool m_deleted = false;
    std::function<void(const QUrl&)> m_openUrl;
    QString m_entryUserId;
};
