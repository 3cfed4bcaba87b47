#pragma once
// The seam between the main window and the windows other folders own: the detail views, the
// search dialog, the publishing and management windows (app/publish) and the account windows
// (app/account). The main window never includes their headers; it opens them by class name.
//
// How a folder plugs in: it defines its installer, InstallPublishWindows() in
// app/publish/PublishWindows.cpp or InstallAccountWindows() in app/account/AccountWindows.cpp,
// registering one opener per window (and the search dialog's runner). The installers run once,
// before the first main window is built; a command whose window has no opener stays disabled.
//
// Names and the values the main window passes (all texts):
//   TFrmSourceDetail, TFrmCarSourceDetail, TFrmSpeciaDetail   RecordId, PublisherUserId
//   TEditSourceform, TEditCarform, TEditSpecialform            RecordId ("0": a new entry)
//   TCarManageform                                             InfoKind ("1".."4"), Caption
//   TfrmOrderManage                                            OrderType ("0"/"1"), Caption
//   TFrmSMSDataInfo                                            InfoKey, InforId, SendMode
//   TFrmSystemSet, TfrmMySearchRecord, TfrmMyOrderInfo, TfrmMySiteSMSInfo, TfrmMyCollectionInfo,
//   TFrmUserInfo, TfrmMyAddCentRecord, TFrmServiceSearch, TFrmTariffSearch, TFrmOutbox   (none)
//
// An opener creates the window owned by `owner`, sets the values and shows it modally; it
// returns when the window has closed. The windows that show one entry hear of its deletion
// through NotifyEntriesDeleted. User-interface thread only.
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

class QWidget;

namespace WindowOpeners {

using TOpener = std::function<void(QWidget* owner, const QVariantMap& values)>;
// The search dialog: presets the departure (name and id list), shows it modally and returns its
// result "kind-departureIds-arrivalIds-confirmed-scope" (empty when it produced none).
using TSearchRunner = std::function<QString(QWidget* owner, const QString& kind, const QString& startName,
                                            const QString& startIds)>;

// A later registration of the same name replaces the earlier one; an empty opener removes it.
void Register(const QString& windowClass, TOpener opener);
bool Has(const QString& windowClass);
// False (nothing shown) when no opener is registered.
bool Open(const QString& windowClass, QWidget* owner, const QVariantMap& values = {});

void SetSearchRunner(TSearchRunner runner);
bool HasSearchRunner();
// Empty when no runner is set.
QString RunSearch(QWidget* owner, const QString& kind, const QString& startName, const QString& startIds);

// True on the first call only.
bool FirstInstall();

// ---- Deleted entries
//
// A window that shows one entry (the detail views) listens while it exists, so that a deletion
// pushed while it is open reaches it. kind: "1" cargo source, "2" vehicle source, "3" special
// line (the push's kind item); keys: the entries' ids (InforId, or Sid of a special line).
using TDeletionListener = std::function<void(const QString& kind, const std::vector<qint64>& keys)>;
// The handle for RemoveDeletionListener; the listener stays until removed.
int AddDeletionListener(TDeletionListener listener);
void RemoveDeletionListener(int handle);
// Tells every listener; a listener may add or remove listeners meanwhile (those added are not told).
void NotifyEntriesDeleted(const QString& kind, const std::vector<qint64>& keys);

}  // namespace WindowOpeners

// Defined by the folders that own the windows (see above).
void InstallPublishWindows();
void InstallAccountWindows();

namespace WindowOpeners {

// Runs the folders' installers the first time it is called. Inline, so that the installers are
// linked where the windows are, never into this library.
inline void InstallOnce()
{
    if (!FirstInstall()) return;
    InstallPublishWindows();
    InstallAccountWindows();
}

}  // namespace WindowOpeners
