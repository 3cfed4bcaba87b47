#pragma once
// TServerDialog: the base of the windows that fill themselves when shown and may reach the
// server. The opener (or a test) may hand in the server components with SetServer; otherwise
// the data module's serve (TServerChoice). Every showing that is not a restore from the task bar
// runs FormShow before the window appears. User-interface thread only.
#include "ServerChoice.h"

#include <QDialog>

class TDllPlugin;
class TUserConnection;

class TServerDialog : public QDialog {
public:
    // Both not owned; null = the data module's.
    void SetServer(TDllPlugin* plugin, TUserConnection* connection);

    virtual void FormShow() = 0;

protected:
    explicit TServerDialog(QWidget* parent = nullptr);

    void showEvent(QShowEvent* event) override;

    TServerChoice m_server;
};
