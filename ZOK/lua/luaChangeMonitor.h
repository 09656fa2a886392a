// The scripts' change monitor: hands each settled batch of directory-change
// notifications to the Lua function "FileSystemChanged" as a table of
// { filename = <engine path>, change = "Created" | "Modified" | "Deleted" }
// records, and files const.FSChangeNotifyTimeMs, the minimum time between
// two batches. Called inside the game lock.
#pragma once

#include "ZUB/fs/fsChangeNotify.h"

#include "extern/lua/lua.hpp"

#include <vector>

namespace ZOK {

class CLuaChangeNotificationsMonitor : public ZUB::IChangeNotificationsMonitor {
public:
    CLuaChangeNotificationsMonitor();
    void OnChange(const std::vector<ZUB::FileChange>& changes) override;
};

// Pushes the table of change records.
void BuildChangeTable(lua_State* L, const std::vector<ZUB::FileChange>& changes);

} // namespace ZOK
