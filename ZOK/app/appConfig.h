// The application's configuration: "config.ini" with the optional INI
// files merged over it. Null until start-up has loaded it.
#pragma once

#include "ZUB/core/crIni.h"
#include "ZUB/core/crRefCounted.h"

namespace ZOK {

extern ZUB::RCPtr<ZUB::IIni> g_pConfigIni;

} // namespace ZOK
