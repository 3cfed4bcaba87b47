#include "ServerDialog.h"

#include <QShowEvent>

TServerDialog::TServerDialog(QWidget* parent) : QDialog(parent) {}

void TServerDialog::SetServer(TDllPlugin* plugin, TUserConnection* connection)
{
    m_server.Set(plugin, connection);
}

void TServerDialog::showEvent(QShowEvent* event)
{
    // A restore from the task bar is no new showing.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}
