#pragma once
// Small helpers shared by the middleware components: text comparison, the dotted-address check,
// waiting on the main thread while its events keep running, and the hook through which a
// component refuses an invalid property value.
#include <functional>
#include <string>
#include <string_view>

// Trims leading and trailing characters up to and including space (control characters too).
std::string TrimText(std::string_view text);
// ASCII case-insensitive equality.
bool SameText(std::string_view a, std::string_view b);
// SameText of both texts trimmed.
bool SameTrimmedText(std::string_view a, std::string_view b);

// A dotted quad: length 7..15, exactly four groups of 1..3 decimal digits, each at most 255,
// and not "0.0.0.0".
bool IsIPv4Address(std::string_view text);

// Main thread only: runs the thread's events until at least ms milliseconds have passed.
void WaitProcessingMessages(int ms);
// Main thread only: runs the thread's events until done() is true or timeoutMs have passed;
// returns done(). Never spins: it sleeps in the event loop between events.
bool WaitProcessingMessagesUntil(const std::function<bool()>& done, int timeoutMs);

// Invalid property values are refused and reported here, with the caption "Invalid".
// The application points the hook at a message box; without a hook the text goes to the
// Qt warning log. Called on the thread that set the property (the main thread).
using TInvalidValueHook = std::function<void(const std::string& caption, const std::string& text)>;
void SetInvalidValueHook(TInvalidValueHook hook);
void ShowInvalidValue(const std::string& text);
