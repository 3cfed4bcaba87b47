#pragma once
// TDllPlugin: calls a function of a server plug-in (task 53). The input parcel travels saved and
// gzipped in "InParcelStream"; the function's output parcel comes back gzipped in
// "OutParcelStream" and replaces the caller's output parcel.
//
// Ownership: the caller owns both parcels. The connection is not owned; the component forgets it
// when it is destroyed.
// Threads: BinaryRPC blocks its calling thread for the exchange and may be called from any thread
// (the daily cache refresh calls it from its loader threads); its events fire on that thread.
// One call at a time per component: a second call while one runs returns false at once, without
// an error or an event. No exception leaves BinaryRPC.
#include <atomic>
#include <string>

#include "ServiceComponent.h"

class TVxParcel;

// The connection, TaskTimeout, TargetNodeId and GetLastError come from TServiceComponent; here
// ids change only when the new value differs case-insensitively.
class TDllPlugin : public TServiceComponent {
public:
    // Error codes; the texts are the common task texts plus the two below.
    static constexpr const char* kErrNotReady = "0205305";
    static constexpr const char* kErrZipIn = "0205308";
    static constexpr const char* kErrCommunication = "0205307";
    static constexpr const char* kErrInvalidResponse = "0205306";
    static constexpr const char* kErrUnzipOut = "0205309";
    static constexpr const char* kTextZipIn = "Local zip InParcel failed.";
    static constexpr const char* kTextUnzipOut = "Local unzip OutParcel failed.";

    explicit TDllPlugin(QObject* owner = nullptr);
    ~TDllPlugin() override;

    // ---- Published properties (set them on the main thread, not while a call runs).
    std::string TargetDatabaseId() const;
    void SetTargetDatabaseId(const std::string& value);

    // ---- Events, on the calling thread.
    TNotifyEvent OnBinaryRPCSuccess;
    TNotifyEvent OnBinaryRPCFail;

    // Runs the plug-in function. On success OutParcel holds the function's output, or is left as
    // it was when the reply carries none. On false read GetLastError.
    bool BinaryRPC(const std::string& PluginFunctionId, const std::string& PluginPassword,
                   const TVxParcel& InParcel, TVxParcel& OutParcel);
    bool Busy() const { return m_busy.load(); }

private:
    bool Call(const std::string& functionId, const std::string& password, const TVxParcel& in,
              TVxParcel& out);

    std::string m_targetDatabaseId;  // under m_lock
    std::atomic<bool> m_busy{false};
};
