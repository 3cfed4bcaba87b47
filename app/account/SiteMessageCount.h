#pragma once
// The count of unread site messages the main window shows, and the hook that tells it to ask
// again: the message windows call NotifySiteMessagesChanged after reading or deleting one.
// User-interface thread only; the count blocks for the plug-in caller's task time-out at most.
#include <QString>

#include <functional>
#include <optional>
#include <string>

class TServerCall;

// Unread site messages addressed to userId, asked of the given server or, without one, of the
// data module's. Nothing when the server could not be asked or the id is no number.
std::optional<int> UnreadSiteMessages(const std::string& userId);
std::optional<int> UnreadSiteMessages(TServerCall& server, const std::string& userId);

// "站内短信：3 条未读"; empty for none or an unknown count.
QString UnreadSiteMessagesText(std::optional<int> unread);

// One listener (the main window); an empty function removes it.
void SetSiteMessagesChangedHook(std::function<void()> hook);
void NotifySiteMessagesChanged();
