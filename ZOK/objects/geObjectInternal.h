// Shared by the object core's source files only.
#pragma once

#include "ZUB/core/crDebug.h"

namespace ZOK {

// "GO": rejected channel calls and pool exhaustion; "SetStateDbg": invalid
// states, once per class and state.
extern ZUB::DebugCategory g_dcGO;
extern ZUB::DebugCategory g_dcSetStateDbg;

} // namespace ZOK
