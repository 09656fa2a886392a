// The script side of a class table, built the way the scripts' class system
// builds it: game.g_Classes with GetChildren and GetDescendents, and a local
// define(name, parents, ancestors, members) for the classes a test lists
// after this text.
#pragma once

namespace ZOKTest {

inline constexpr const char* kClassTableScript = R"(
game = {g_Classes = {}}
local classes = game.g_Classes
local Class = {}
function Class:GetChildren()
  local out = {}
  for name, class in pairs(classes) do if class.__parents[1] == self.class then out[#out + 1] = name end end
  return out
end
function Class:GetDescendents()
  local out = {}
  for name, class in pairs(classes) do if class.__ancestors[self.class] then out[name] = true end end
  return out
end
local function define(name, parents, ancestors, members)
  members = members or {}
  members.class, members.__parents, members.__ancestors = name, parents, ancestors
  classes[name] = setmetatable(members, {__index = Class})
end
)";

} // namespace ZOKTest
