#pragma once
// The demo data set: a few users with known passwords, a few hundred cargo sources, vehicle
// sources and special lines of the last two days between real areas, site messages and
// subscriptions; and the simulator that keeps publishing new information.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Ldb.h"
#include "PluginFunction.h"
#include "UserRegistry.h"

struct TDemoAccount {
    std::string loginName;
    std::string password;  // printed at start: these accounts exist to be typed in
    std::int64_t userId = 0;
};

class TDemoData {
public:
    static constexpr int kSourcesPerKind = 200;

    // Reads areas (cities of T_Provinces) and goods names (T_Item class 4) from the delivered
    // cache file; falls back to the provinces' ids 1..31 when the file cannot be read.
    explicit TDemoData(const std::string& areasPath);
    bool HasAreaFile() const { return m_fromFile; }

    static std::vector<TDemoAccount> Accounts();
    // Registers the demo accounts and, when LDB holds no information yet, fills it. False with
    // db.LastError() on a database error.
    bool Fill(TLdb& db, TUserRegistry& users);
    // Publishes one new piece of information of a random kind and returns its announcement.
    bool PublishOne(TLdb& db, TPluginPush& push);

private:
    bool InsertSource(TLdb& db, std::int64_t user, int secondsAgo, std::int64_t* key);
    bool InsertCar(TLdb& db, std::int64_t user, int secondsAgo, std::int64_t* key);
    bool InsertLine(TLdb& db, std::int64_t user, int secondsAgo, std::int64_t* key);
    std::int64_t Area();
    std::string Pick(const std::vector<std::string>& from);

    bool m_fromFile = false;
    std::vector<std::int64_t> m_areas;
    std::vector<std::string> m_goods;
    std::vector<std::int64_t> m_users;
    std::mt19937 m_rng{20240601};
};

// Local time as "yyyy-MM-dd HH:mm:ss.zzz", `secondsAgo` before now.
std::string DemoTime(int secondsAgo);
