/*
 * Implements the area field. The edit shows the area name and a hidden sibling label keeps the id
 * value. User input either opens the map or empties both, and ShowArea fills both from a stored
 * id.
 */
#include "AreaField.h"

#include "AreaMap.h"
#include "DataHelpers.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

TAreaField::TAreaField(QWidget* parent, const char* editName, const char* idsName, const QString& callerCode,
                       const QString& idsText)
    : QLineEdit(parent), m_ids(new QLabel(idsText, parent)), m_callerCode(callerCode), m_emptyIds(idsText)
{
    setObjectName(QLatin1String(editName));
    setReadOnly(true);
    setCursor(Qt::PointingHandCursor);
    setPlaceholderText(QStringLiteral("点击选择地区"));
    m_ids->setObjectName(QLatin1String(idsName));
    m_ids->hide();
}

QString TAreaField::IdsText() const
{
    return m_ids->text();
}

void TAreaField::Clear()
{
    clear();
    m_ids->setText(m_emptyIds);
}

void TAreaField::ShowArea(const std::string& areaId)
{
    m_ids->setText(QString::fromStdString(areaId));
    // The id is stored even when empty, but only a non-empty id replaces the name, so an empty id
    // leaves the old name showing.
    if (!areaId.empty()) setText(QString::fromStdString(GetAreaFullName(areaId)));
}

void TAreaField::OpenPicker()
{
    // Owned by the top-level window, where the map later looks for the two target widgets by name.
    TFrmArea area(window());
    area.CallerCode = m_callerCode;
    area.exec();
}

void TAreaField::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) OpenPicker();
}

void TAreaField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        OpenPicker();
        return;
    }
    // Closing the map keeps the area; these keys are the way back to none.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        Clear();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
