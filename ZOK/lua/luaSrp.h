// The scripts' "srp" table: SRP-6 password logins for the online services
// the scripts run. The engine keeps no login state; sessions are script
// values.
#pragma once

struct lua_State;

namespace ZOK {

// The module's opener, called as a Lua C function: registers the global
// table "srp" and returns it.
int OpenSrpModule(lua_State* L);

// Forgets the default group read from "srp-tpasswd.conf" and whether it was
// tried, so a test can read the file again.
void ResetSrpDefaultsForTest();

} // namespace ZOK
