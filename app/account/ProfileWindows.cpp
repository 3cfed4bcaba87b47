// The profile, settings, record and search windows of this folder that the main window opens by
// name (WindowOpeners.h).
#include "ProfileWindows.h"
#include "MyAddCentRecord.h"
#include "MyCollectionInfo.h"
#include "MySearchRecord.h"
#include "ServiceSearch.h"
#include "SystemSet.h"
#include "TariffSearch.h"
#include "UserInfo.h"
#include "WindowOpeners.h"

#include <QPointer>

namespace {

template <class TWindow>
void RegisterModal(const char* windowClass)
{
    WindowOpeners::Register(QLatin1String(windowClass), [](QWidget* owner, const QVariantMap&) {
        TWindow window(owner);
        window.exec();
    });
}

}  // namespace

void InstallProfileWindows()
{
    RegisterModal<TFrmUserInfo>("TFrmUserInfo");
    RegisterModal<TFrmSystemSet>("TFrmSystemSet");
    RegisterModal<TfrmMySearchRecord>("TfrmMySearchRecord");
    RegisterModal<TfrmMyAddCentRecord>("TfrmMyAddCentRecord");
    RegisterModal<TfrmMyCollectionInfo>("TfrmMyCollectionInfo");
    RegisterModal<TFrmServiceSearch>("TFrmServiceSearch");
    // The tariff search releases itself when it is closed.
    WindowOpeners::Register(QStringLiteral("TFrmTariffSearch"), [](QWidget* owner, const QVariantMap&) {
        QPointer<TFrmTariffSearch> window = new TFrmTariffSearch(owner);
        window->exec();
        if (window) window->deleteLater();
    });
}
