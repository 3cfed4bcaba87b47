/*
 * Implements the login that runs without the window: it classifies step results, reads remembered
 * login times, picks the most recent remembered account and runs the automatic login. TryAutoLogin
 * opens the account store and takes the newest "time,name" entry through PickLatestLogin, which
 * parses through ParseLoginTime. It then runs the check step and the login step in that order,
 * stopping at the first failure.
 */
#include "Login.h"

#include "DataModuleCell.h"
#include "LoginStore.h"
#include "Settings.h"

#include <QStringList>

namespace LoginResult {

bool IsSuccess(const std::string& result)
{
    // Any text other than the three failure codes counts, so kSuccessLogin is never compared here.
    return result != kNoConnection && result != kQueryFailed && result != kRefused;
}

}  // namespace LoginResult

namespace {

// Fills out[0] up to out[parts.size() - 1]; both callers give three slots and allow at most three
// parts. Each part must be one to four characters and read as an integer.
bool ToNumbers(const QStringList& parts, int* out)
{
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = false;
        out[i] = parts[i].toInt(&ok);
        if (!ok || parts[i].isEmpty() || parts[i].size() > 4) return false;
    }
    return true;
}

}  // namespace

std::optional<QDateTime> ParseLoginTime(const std::string& text)
{
    // A single space-separated date and optional time; repeated spaces are skipped.
    const QStringList halves = QString::fromStdString(text).trimmed().split(u' ', Qt::SkipEmptyParts);
    if (halves.isEmpty() || halves.size() > 2) return std::nullopt;

    const QStringList dateParts = halves[0].split(u'-');
    int ymd[3] = {};
    if (dateParts.size() != 3 || !ToNumbers(dateParts, ymd)) return std::nullopt;
    const QDate date(ymd[0], ymd[1], ymd[2]);
    if (!date.isValid()) return std::nullopt;

    // Without a time part the result is midnight. With "hh:nn" only, hms[2] stays zero, so "8:5"
    // reads as 08:05:00.
    QTime time(0, 0);
    if (halves.size() == 2) {
        const QStringList timeParts = halves[1].split(u':');
        int hms[3] = {};
        if (timeParts.size() < 2 || timeParts.size() > 3 || !ToNumbers(timeParts, hms)) return std::nullopt;
        time = QTime(hms[0], hms[1], hms[2]);
        if (!time.isValid()) return std::nullopt;
    }
    return QDateTime(date, time);
}

std::string PickLatestLogin(const std::vector<std::string>& entries)
{
    std::string best;
    std::optional<QDateTime> bestTime;
    for (const std::string& entry : entries) {
        const auto comma = entry.find(',');
        // An entry without a comma is parsed whole, since substr with npos takes the rest.
        const auto time = ParseLoginTime(entry.substr(0, comma));
        if (!time) continue;
        // Strictly later wins, so the first of equal times is kept.
        if (!bestTime || *time > *bestTime) {
            bestTime = time;
            best = entry;
        }
    }
    return best;
}

std::string TryAutoLogin()
{
    if (!DataModule1) return LoginResult::kRefused;
    TLoginStore store(Settings::ProgramDirectory());
    if (!store.Existed()) return LoginResult::kRefused;

    const std::string latest = PickLatestLogin(store.LoginEntries());
    const auto comma = latest.find(',');
    // An empty choice, when no entry parsed, has no comma and is refused.
    if (comma == std::string::npos) return LoginResult::kRefused;
    // The text after the first comma is used as the profile section.
    const QString section = QString::fromStdString(latest.substr(comma + 1));

    const IniProfile& ini = store.Profile();
    // The default equals the key name, so a missing value is not "1" and refuses.
    if (ini.ReadString(section, QStringLiteral("isLoginAudo"), QStringLiteral("isLoginAudo")) !=
        QLatin1String("1"))
        return LoginResult::kRefused;
    const std::string name =
        ini.ReadString(section, QStringLiteral("loginName"), QStringLiteral("loginName")).toStdString();
    const std::string password = store.ReadPassword(section).toStdString();
    if (password.empty()) return LoginResult::kRefused;

    // Any failure code from either step collapses to "0".
    if (!LoginResult::IsSuccess(DataModule1->CheckUserInfo(name, password))) return LoginResult::kRefused;
    if (!LoginResult::IsSuccess(DataModule1->UserConnLogin(name, password))) return LoginResult::kRefused;
    return "1";
}
