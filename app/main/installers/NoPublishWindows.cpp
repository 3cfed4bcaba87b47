// Linked only while app/publish has no installer of its own: no publishing, detail or search
// windows yet.
#include "WindowOpeners.h"

void InstallPublishWindows() {}
