#pragma once
// TAreaField: a departure or arrival field. The name of the picked area shows in a read-only
// edit (areas are picked on the map, never typed); the picked id value is kept in a hidden label
// beside it. A left click or the space bar opens the map (TFrmArea) owned by the field's window,
// which writes the pick back into the two widgets by the field's caller code (AreaPick.h), so
// both carry the object names of that table; closing the map without a pick keeps the area.
// Delete or Backspace empties the field. User-interface thread only.
#include <QLineEdit>
#include <QString>

#include <string>

class QLabel;

class TAreaField : public QLineEdit {
public:
    // The hidden label is created beside the edit, with the same parent, holding idsText.
    TAreaField(QWidget* parent, const char* editName, const char* idsName, const QString& callerCode,
               const QString& idsText = {});

    QLabel* Ids() const { return m_ids; }
    QString IdsText() const;
    const QString& CallerCode() const { return m_callerCode; }

    // Name and id value emptied (the id value back to the initial text).
    void Clear();
    // An area id loaded from elsewhere: into the hidden label, and its full name into the edit.
    void ShowArea(const std::string& areaId);
    // Opens the map and returns when it has closed.
    void OpenPicker();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_ids;
    QString m_callerCode;
    QString m_emptyIds;
};
