// The windows of this folder that the main window opens by name (WindowOpeners.h).
#include "CarSourceDetail.h"
#include "EditWindows.h"
#include "FrmSearchSource.h"
#include "ManageWindows.h"
#include "OutboxWindow.h"
#include "SourceDetail.h"
#include "SpeciaDetail.h"
#include "WindowOpeners.h"

namespace {

// Registers an opener under the window's class name. The opener builds the window on the stack,
// owned by the caller, copies RecordId and PublisherUserId from the values (an absent key gives an
// empty string), and returns only when the modal exec ends.
template <class TWindow>
void RegisterDetail(const char* windowClass)
{
    WindowOpeners::Register(QLatin1String(windowClass), [](QWidget* owner, const QVariantMap& values) {
        TWindow window(owner);
        window.RecordId = values.value(QStringLiteral("RecordId")).toString();
        window.PublisherUserId = values.value(QStringLiteral("PublisherUserId")).toString();
        window.exec();
    });
}

}  // namespace

void InstallPublishWindows()
{
    RegisterDetail<TFrmSourceDetail>("TFrmSourceDetail");
    RegisterDetail<TFrmCarSourceDetail>("TFrmCarSourceDetail");
    RegisterDetail<TFrmSpeciaDetail>("TFrmSpeciaDetail");
    InstallEditWindows();
    InstallManageWindows();
    InstallOutboxWindow();

    // The search dialog is modal; the runner returns whatever ExecuteForm leaves in result, which
    // stays empty if ExecuteForm sets nothing.
    WindowOpeners::SetSearchRunner(
        [](QWidget* owner, const QString& kind, const QString& startName, const QString& startIds) {
            TFrmSearch dialog(owner);
            QString result;
            dialog.ExecuteForm(kind, startName, startIds, result);
            return result;
        });
}
