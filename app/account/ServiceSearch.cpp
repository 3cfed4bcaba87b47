// The service search is the shared search window over T_ServiceItem (ServiceSearch.h).
#include "ServiceSearch.h"
