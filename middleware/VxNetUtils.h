#pragma once
// Host-name lookup and the state of the local network adapter that carries a connection.
#include <functional>
#include <string>
#include <string_view>

// Blocking lookup; the first IPv4 address as "%d.%d.%d.%d". False when none is found.
bool ResolveHostName(std::string_view name, std::string& address);

// Hardware address of the local adapter that has this IPv4 address, as upper-case two-digit
// hexadecimal bytes joined by "-" (00-1A-2B-3C-4D-5E); empty when no adapter has it.
std::string AdapterHardwareAddress(std::string_view ipv4);

// False only when an interface with this hardware address exists and is not running; true when it
// runs, is not found, or the interface list cannot be read.
bool IsAdapterOperational(std::string_view hardwareAddress);

// Replaces what IsAdapterOperational reads (the system's interface table) with a probe that
// answers for every hardware address; an empty probe restores the table. Tests take an adapter
// down with it. Any thread; the probe is called on the caller's thread.
using TAdapterStateProbe = std::function<bool(std::string_view hardwareAddress)>;
void SetAdapterStateProbe(TAdapterStateProbe probe);
