#pragma once
// Line subscriptions (T_OrderCondition rows) met by newly published entries, and their delivery:
// a site message to the subscriber, an SMS request row when he chose SMS, and a push to his own
// live channels. The node writes these rows itself, addressed to the subscriber, inside the
// publishing transaction: a publish that fails delivers nothing.
//
// Matching goes through the index of T_OrderCondition on (StartArea, ArrivedArea): an entry's
// departure and arrival areas each stand for themselves and their ancestors in the area tree (a
// subscription of a province covers its cities and counties), so one publish costs a few indexed
// look-ups whatever the number of subscriptions.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Ldb.h"
#include "PluginFunction.h"

// The area tree of the area file (T_Provinces: ID, parent Fid, name Province_city).
class TAreaTree {
public:
    // False when the file or its table cannot be read; the tree then stays as it was.
    bool Load(const std::string& path);
    void Add(std::int64_t id, std::int64_t parent, std::string name = {});
    // `id` first, then its parent, grandparent, ... (a cycle in the file ends the walk).
    std::vector<std::int64_t> WithAncestors(std::int64_t id) const;
    // The area's own name, or its number when the tree does not know it.
    std::string Name(std::int64_t id) const;
    std::size_t Size() const { return m_parent.size(); }

private:
    std::unordered_map<std::int64_t, std::int64_t> m_parent;
    std::unordered_map<std::int64_t, std::string> m_name;
};

struct TPublishedEntry {
    std::string kind;  // PluginContract kind "1", "2" or "3"
    std::int64_t key = 0;
    std::int64_t publisher = 0;
    std::int64_t start = 0;
    std::int64_t arrived = 0;
};

// What one subscriber gets for one entry (several of his subscriptions may meet it).
struct TSubscriptionHit {
    std::int64_t subscriber = 0;
    bool siteMessage = false;
    bool sms = false;
};

namespace SubscriptionMatch {

// Notifications a site message row carries as its author: no user's key, so that no account
// reads the messages addressed to others.
inline constexpr std::int64_t kServiceAuthor = 0;
inline constexpr int kSiteMessageTypeId = 191;

// The subscribers `entry` meets, one hit each, in subscriber order; never its publisher.
bool Find(TLdb& db, const TAreaTree* areas, const TPublishedEntry& entry, std::vector<TSubscriptionHit>& hits,
          std::string& error);

// Matches the entries `changes` inserted into the published tables and writes and queues the
// deliveries (rows as the node, pushes in ctx.pushes addressed to the subscriber). Runs inside
// the open transaction; the caller is restored afterwards.
bool Deliver(TPluginContext& ctx, const std::vector<TLdbChange>& changes, std::string& error);

}  // namespace SubscriptionMatch
