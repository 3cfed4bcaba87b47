#pragma once
// A blocking loopback client that speaks kestrix-node's frames byte for byte, for protocol
// tests that must also send what no well-behaved client would.
#include <cstdint>
#include <string>
#include <string_view>

#include "VxParcel.h"

class TWireClient {
public:
    explicit TWireClient(std::string transferKey) : m_key(std::move(transferKey)) {}
    ~TWireClient() { Close(); }
    TWireClient(const TWireClient&) = delete;
    TWireClient& operator=(const TWireClient&) = delete;

    // Connects to 127.0.0.1:port, from `source` (another loopback address such as 127.0.0.2,
    // to act as a second machine) when given.
    bool Connect(int port, const std::string& source = {});
    void Close();
    bool SendRaw(std::string_view bytes);
    bool Send(const TVxParcel& parcel);
    // The next frame as a parcel keyed with the transfer key; false on time-out or close.
    bool Receive(TVxParcel& parcel, int timeoutMs = 5000);
    // The next message with this ResponseId, skipping others (pushes, heartbeats).
    bool ReceiveResponse(std::int32_t responseId, TVxParcel& parcel, int timeoutMs = 5000);
    // True when the node closes the connection within the time.
    bool WaitClosed(int timeoutMs = 5000);
    // Send, then Receive.
    bool Exchange(const TVxParcel& request, TVxParcel& response, int timeoutMs = 10000);
    int Fd() const { return m_fd; }

private:
    bool Fill(int timeoutMs);

    std::string m_key;
    int m_fd = -1;
    std::string m_buffer;
};
