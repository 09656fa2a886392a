-- The enum-flag constants of objects under construction and of the eight
-- players, as the registration writes them: player p is the bit 24 + p, and
-- the words read as 32-bit numbers, as the flag getters give them.
assert(const.efUnderConstructionForbid == 0x400000)
assert(const.efUnderConstructionRemove == 0x800000)
local all = 0
for p = 0, 7 do
  local flag = const["efPlayerFlag" .. p]
  assert(flag == 0x1000000 * 2 ^ p, "efPlayerFlag" .. p)
  all = all + flag
end
assert(const.efPlayerFlag0 == 0x1000000 and const.efPlayerFlag7 == 0x80000000)
assert(const.efPlayerFlags == 0xFF000000 and const.efPlayerFlags == all)
assert(const.efPlayerFlag8 == nil and const.efPlayerFlag == nil)
-- They stay apart from the flags registered with the object interface.
assert(const.efCollision == 0x100000 and const.efTemplate == 0x80000)
