// The subscription windows the main window opens by name (WindowOpeners.h).
#include "OrderWindows.h"

#include "MyOrderInfo.h"
#include "OrderManage.h"
#include "WindowOpeners.h"

void InstallOrderWindows()
{
    // OrderType falls back to "0" when the values lack it, and the window keeps its own title
    // unless a non-empty Caption is passed; exec() blocks until the modal window closes and the
    // stack window is destroyed.
    WindowOpeners::Register(QStringLiteral("TfrmOrderManage"), [](QWidget* owner, const QVariantMap& values) {
        TfrmOrderManage window(owner);
        window.OrderType = values.value(QStringLiteral("OrderType"), QStringLiteral("0")).toString();
        const QString caption = values.value(QStringLiteral("Caption")).toString();
        if (!caption.isEmpty()) window.setWindowTitle(caption);
        window.exec();
    });
    // This opener ignores the values it is given.
    WindowOpeners::Register(QStringLiteral("TfrmMyOrderInfo"), [](QWidget* owner, const QVariantMap&) {
        TfrmMyOrderInfo window(owner);
        window.exec();
    });
}
