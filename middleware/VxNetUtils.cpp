/*
 * Network lookups through the resolver and the system's interface list: a host name to a dotted
 * quad, a local IPv4 address to its adapter's hardware address, and whether that adapter is
 * running. Hardware addresses are written as uppercase hex pairs joined by hyphens.
 * IsAdapterOperational compares against that exact text, so its input is expected to come from
 * AdapterHardwareAddress. A probe installed behind a mutex replaces the interface query when set.
 */
#include "VxNetUtils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

bool ResolveHostName(std::string_view name, std::string& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string host(name);
    // An empty name fails without calling the resolver, and address is left untouched on every
    // failure.
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    bool ok = false;
    for (addrinfo* a = found; a; a = a->ai_next) {
        // Only the first IPv4 result is taken; its bytes are in network order, so they print most
        // significant first.
        if (a->ai_family != AF_INET) continue;
        const auto* bytes =
            reinterpret_cast<const unsigned char*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
        char text[16];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
        address = text;
        ok = true;
        break;
    }
    freeaddrinfo(found);
    return ok;
}

namespace {

std::mutex g_probeLock;
TAdapterStateProbe g_probe;

std::string FormatHardwareAddress(const sockaddr_ll* link)
{
    std::string out;
    for (int i = 0; i < link->sll_halen; ++i) {
        char part[4];
        // part holds "-XX" and the terminator; e.g. six bytes give "00-1A-2B-3C-4D-5E", and a
        // zero-length address gives an empty string.
        std::snprintf(part, sizeof part, i ? "-%02X" : "%02X", link->sll_addr[i]);
        out += part;
    }
    return out;
}

}  // namespace

std::string AdapterHardwareAddress(std::string_view ipv4)
{
    in_addr wanted{};
    if (inet_pton(AF_INET, std::string(ipv4).c_str(), &wanted) != 1) return {};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string interfaceName;
    std::map<std::string, std::string> hardware;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || !a->ifa_name) continue;
        // One scan does both jobs: the first interface that holds exactly this address wins, and
        // each interface's first link-layer entry is collected alongside.
        if (a->ifa_addr->sa_family == AF_INET && interfaceName.empty() &&
            reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr == wanted.s_addr)
            interfaceName = a->ifa_name;
        if (a->ifa_addr->sa_family == AF_PACKET && !hardware.count(a->ifa_name))
            hardware[a->ifa_name] = FormatHardwareAddress(reinterpret_cast<sockaddr_ll*>(a->ifa_addr));
    }
    freeifaddrs(list);
    // The result is empty on a malformed address, a failed query, no interface holding the
    // address, or no link-layer entry for that interface.
    if (interfaceName.empty()) return {};
    const auto it = hardware.find(interfaceName);
    return it == hardware.end() ? std::string() : it->second;
}

void SetAdapterStateProbe(TAdapterStateProbe probe)
{
    std::lock_guard l(g_probeLock);
    g_probe = std::move(probe);
}

bool IsAdapterOperational(std::string_view hardwareAddress)
{
    TAdapterStateProbe probe;
    {
        std::lock_guard l(g_probeLock);
        // The probe is copied under the lock and called outside it.
        probe = g_probe;
    }
    if (probe) return probe(hardwareAddress);
    ifaddrs* list = nullptr;
    // When the list cannot be read, or no interface has this hardware address, the adapter is
    // reported operational.
    if (getifaddrs(&list) != 0) return true;
    bool operational = true;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        if (FormatHardwareAddress(reinterpret_cast<sockaddr_ll*>(a->ifa_addr)) != hardwareAddress) continue;
        // Operational means the interface's IFF_RUNNING flag is set; IFF_UP alone does not count.
        operational = (a->ifa_flags & IFF_RUNNING) != 0;
        break;
    }
    freeifaddrs(list);
    return operational;
}
