#include "ZOK/app/appConfig.h"

namespace ZOK {

ZUB::RCPtr<ZUB::IIni> g_pConfigIni;

} // namespace ZOK
