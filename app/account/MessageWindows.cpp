// The message windows that the main window opens by name (WindowOpeners.h).
#include "MessageWindows.h"

#include "MySiteSMSInfo.h"
#include "SMSDataInfo.h"
#include "WindowOpeners.h"

void InstallMessageWindows()
{
    // Runs the window modally on the stack, so the opener returns only when it closes; each of the
    // three values is read from the map as text, and a key that is absent becomes an empty string.
    WindowOpeners::Register(QStringLiteral("TFrmSMSDataInfo"), [](QWidget* owner, const QVariantMap& values) {
        TFrmSMSDataInfo window(owner);
        window.InfoKey = values.value(QStringLiteral("InfoKey")).toString();
        window.InforId = values.value(QStringLiteral("InforId")).toString();
        window.SendMode = values.value(QStringLiteral("SendMode")).toString();
        window.exec();
    });
    // This opener ignores the values it is handed; the box needs none from its caller.
    WindowOpeners::Register(QStringLiteral("TfrmMySiteSMSInfo"), [](QWidget* owner, const QVariantMap&) {
        TfrmMySiteSMSInfo window(owner);
        window.exec();
    });
}
