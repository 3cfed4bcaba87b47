/*
 * Holds the process-wide registry behind these functions: openers by class name, one search
 * runner, the once-only install flag and the deletion listeners by handle. All of it sits in one
 * function-local static built on first use. Each call uses whatever entry is present at that
 * moment and copies it before invoking it, so a callee may change the registry.
 */
#include "WindowOpeners.h"

#include <map>

namespace WindowOpeners {

namespace {

struct TRegistry {
    std::map<QString, TOpener> openers;
    TSearchRunner searchRunner;
    bool installed = false;
    std::map<int, TDeletionListener> deletionListeners;
    // Handles count up from 1 and are not reused, so a stale handle removes nothing.
    int lastListener = 0;
};

TRegistry& Registry()
{
    // A function-local static is built on the first call, so other files' static initialisers
    // cannot reach it before it exists.
    static TRegistry registry;
    return registry;
}

}  // namespace

void Register(const QString& windowClass, TOpener opener)
{
    if (opener)
        Registry().openers[windowClass] = std::move(opener);
    else
        Registry().openers.erase(windowClass);
}

bool Has(const QString& windowClass)
{
    return Registry().openers.count(windowClass) != 0;
}

bool Open(const QString& windowClass, QWidget* owner, const QVariantMap& values)
{
    const auto it = Registry().openers.find(windowClass);
    if (it == Registry().openers.end()) return false;
    // A copy: the window may register or replace openers while it is open.
    const TOpener opener = it->second;
    opener(owner, values);
    return true;
}

void SetSearchRunner(TSearchRunner runner)
{
    Registry().searchRunner = std::move(runner);
}

bool HasSearchRunner()
{
    return static_cast<bool>(Registry().searchRunner);
}

QString RunSearch(QWidget* owner, const QString& kind, const QString& startName, const QString& startIds)
{
    // Copied like an opener, so the runner may replace itself while it runs.
    const TSearchRunner runner = Registry().searchRunner;
    return runner ? runner(owner, kind, startName, startIds) : QString();
}

bool FirstInstall()
{
    if (Registry().installed) return false;
    Registry().installed = true;
    return true;
}

int AddDeletionListener(TDeletionListener listener)
{
    // The first listener gets 1 and the second 2; after removing 1, the next one added gets 3.
    const int handle = ++Registry().lastListener;
    Registry().deletionListeners[handle] = std::move(listener);
    return handle;
}

void RemoveDeletionListener(int handle)
{
    Registry().deletionListeners.erase(handle);
}

void NotifyEntriesDeleted(const QString& kind, const std::vector<qint64>& keys)
{
    if (keys.empty()) return;
    // By handle, looked up again for each: a listener told may remove another (its window closed).
    std::vector<int> handles;
    // A snapshot of the handles taken before any listener runs, so listeners added meanwhile are
    // not in it.
    for (const auto& [handle, listener] : Registry().deletionListeners) handles.push_back(handle);
    for (const int handle : handles) {
        const auto it = Registry().deletionListeners.find(handle);
        if (it == Registry().deletionListeners.end()) continue;
        const TDeletionListener listener = it->second;
        // An empty listener stored through AddDeletionListener is skipped.
        if (listener) listener(kind, keys);
    }
}

}  // namespace WindowOpeners
