// The account windows that the main window opens by name (WindowOpeners.h): subscriptions and
// their matches, SMS and site messages, profile, settings, records and searches.
#include "MessageWindows.h"
#include "OrderWindows.h"
#include "ProfileWindows.h"
#include "WindowOpeners.h"

void InstallAccountWindows()
{
    InstallOrderWindows();
    InstallMessageWindows();
    InstallProfileWindows();
}
