// Linked only while app/account has no installer of its own: no account windows yet.
#include "WindowOpeners.h"

void InstallAccountWindows() {}
