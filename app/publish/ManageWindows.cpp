// The management window that the main window opens by name (WindowOpeners.h).
#include "ManageWindows.h"

#include "CarManage.h"
#include "WindowOpeners.h"

void InstallManageWindows()
{
    WindowOpeners::Register(QStringLiteral("TCarManageform"), [](QWidget* owner, const QVariantMap& values) {
        TCarManageform window(owner);
        window.InfoKind = values.value(QStringLiteral("InfoKind")).toString();
        const QString caption = values.value(QStringLiteral("Caption")).toString();
        if (!caption.isEmpty()) window.setWindowTitle(caption);
        window.exec();
    });
}
