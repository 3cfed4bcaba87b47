/*
 * Performs the plug-in call. BinaryRPC checks that the connection is ready and claims the busy
 * flag. Call then zips the input parcel, puts it in a task envelope with the function id, the
 * password and an optional database id, and submits it. The reply's optional output stream is
 * gunzipped under a size ceiling and loaded into the caller's parcel. The not-ready, zip and unzip
 * failures set their error before the fail event fires; a full success fires the success event.
 */
#include "DllPlugin.h"

#include <exception>

#include "RecordSet.h"
#include "VxMisc.h"
#include "VxParcel.h"
#include "VxZlibExGz.h"
#include "WireProtocol.h"

namespace {

// Codes that the shared exchange check uses for the not-ready, communication and invalid-response
// cases.
constexpr TTaskCodes kCodes{TDllPlugin::kErrNotReady, TDllPlugin::kErrCommunication,
                            TDllPlugin::kErrInvalidResponse};
// A reply parcel carries at most one page-sized record set and a few small items; a packed reply
// that unpacks to more is refused as soon as it passes that, so a small bomb cannot fill memory.
constexpr std::size_t kMaxOutParcelBytes = TRecordSetLimits::Page().maxBytes + 1024 * 1024;

}  // namespace

TDllPlugin::TDllPlugin(QObject* owner) : TServiceComponent(owner, TIdChange::WhenTextDiffers) {}

TDllPlugin::~TDllPlugin() = default;

std::string TDllPlugin::TargetDatabaseId() const
{
    return ReadId(m_targetDatabaseId);
}

void TDllPlugin::SetTargetDatabaseId(const std::string& value)
{
    WriteId(m_targetDatabaseId, value);
}

bool TDllPlugin::BinaryRPC(const std::string& PluginFunctionId, const std::string& PluginPassword,
                           const TVxParcel& InParcel, TVxParcel& OutParcel)
{
    if (!ReadyConnection()) {
        SetError(kErrNotReady, TaskError::NotReady);
        Fire(OnBinaryRPCFail);
        return false;
    }
    // The claim lasts for this scope, so it is given back on every return, including after an
    // exception from Call.
    TBusyClaim busy(m_busy);
    if (!busy) return false;
    try {
        return Call(PluginFunctionId, PluginPassword, InParcel, OutParcel);
    } catch (const std::exception&) {
        // Only memory exhaustion gets here (building the request); the call simply fails.
        return false;
    }
}

bool TDllPlugin::Call(const std::string& functionId, const std::string& password, const TVxParcel& in,
                      TVxParcel& out)
{
    TUserConnection* connection = UserConnection();
    if (!connection) {
        SetError(kErrNotReady, TaskError::NotReady);
        Fire(OnBinaryRPCFail);
        return false;
    }

    // An empty zipped image counts as a failed zip.
    const std::string zipped = ZipParcel(in);
    if (zipped.empty()) {
        SetError(kErrZipIn, kTextZipIn);
        Fire(OnBinaryRPCFail);
        return false;
    }

    // The id is trimmed, so an id of only spaces adds no database item to the request.
    const std::string database = TrimText(TargetDatabaseId());
    TVxParcel request;
    connection->BuildTaskEnvelope(request, TargetNodeId(), TaskId::PluginCall);
    request.PutSecureString(PluginContract::kItemPluginId, functionId);
    request.PutSecureString(PluginContract::kItemPluginPassword, password);
    if (!database.empty()) request.PutSecureString(PluginContract::kItemDatabaseId, database);
    request.PutBinary(PluginContract::kItemInParcelStream, zipped);

    TVxParcel response;
    // On this path only the fail event fires; no error is set in this method.
    if (!Exchanged(Submit(*connection, request, response), kCodes) || !Processed(response)) {
        Fire(OnBinaryRPCFail);
        return false;
    }

    if (response.ItemExists(PluginContract::kItemOutParcelStream)) {
        bool ok = false;
        try {
            TMemoryStream unzipped(
                GUnzipBytes(response.GetBinary(PluginContract::kItemOutParcelStream), kMaxOutParcelBytes));
            unzipped.Seek(0);
            // out is cleared only once the unzip succeeded, so a size or format failure leaves the
            // caller's parcel as it was; a failed load comes after the clear.
            out.Clear();
            ok = out.LoadFromStream(unzipped);
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok) {
            SetError(kErrUnzipOut, kTextUnzipOut);
            Fire(OnBinaryRPCFail);
            return false;
        }
    }
    Fire(OnBinaryRPCSuccess);
    return true;
}
