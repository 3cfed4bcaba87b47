#pragma once
// The plug-in functions' contract is part of the one protocol header; this name stays for the
// units that still include it.
#include "WireProtocol.h"
