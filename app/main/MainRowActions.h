#pragma once
// TMainRowActions: the toolbar's actions on the grid's selected row: the message composer
// (TFrmSMSDataInfo) for an SMS ("手机短信") or a site message to the publisher ("站内短信"), and
// the favourite ("收藏信息"), stored in the local cache. The selected row is the lowest row of the
// selection. User-interface thread only.
#include <QDateTime>
#include <QString>

#include <functional>

class QWidget;
class TMainListGrid;

class TMainRowActions {
public:
    using TClock = std::function<QDateTime()>;

    // owner: the window messages and the composer are shown over. Grid and owner must outlive
    // this object.
    TMainRowActions(const TMainListGrid& grid, QWidget* owner, TClock now);

    // The user contacted the entry of a row (composer opened, favourite stored): its kind code and id.
    std::function<void(const QString& kind, const QString& id)> OnContacted;

    // sendMode "1" SMS, "2" site message.
    void SendComposer(const QString& sendMode);
    void AddFavourite();

private:
    // The selected row when it holds an information; else -1, after showing the prompt.
    int InformationRow(const QString& prompt) const;

    const TMainListGrid& m_grid;
    QWidget* m_owner;
    TClock m_now;
};
