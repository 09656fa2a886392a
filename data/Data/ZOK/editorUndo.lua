-- The editor's script side of undo: when the editor records an object that
-- it may destroy and build again (a deletion, a placement), it asks here for
-- an entry that keeps what the engine does not: the object's turn, axis,
-- scale and colour, and the members of its script table. Undoing the
-- deletion (or redoing the placement) applies the entry to the new object,
-- so a turned, scaled, tinted house comes back as it was.

local entries, last = {}, 0

-- The members worth keeping: plain values under string names, without the
-- engine's own links.
local function Members(obj)
  local members = {}
  for key, value in pairs(obj) do
    local kind = type(value)
    if type(key) == "string" and key ~= "__cobject" and kind ~= "function" and kind ~= "userdata"
        and kind ~= "thread" then
      members[key] = value
    end
  end
  return members
end

local function Store(entry)
  last = last + 1
  entries[last] = entry
  return last
end

function editor.CreateUndoEntrty(obj)
  return Store{angle = obj:GetAngle(), axis = obj:GetAxis(), scale = obj:GetScale(),
    color = obj:GetColorModifier(), members = Members(obj)}
end

-- Entries are never changed once made, so a copy may share the record.
function editor.CopyUndoEntry(id)
  return Store(entries[id])
end

function editor.FreeUndoEntry(id)
  entries[id] = nil
end

function editor.ApplyUndoEntrty(obj, id)
  local entry = entries[id]
  if not entry then return end
  for key, value in pairs(entry.members) do
    if key ~= "class" then obj[key] = value end
  end
  obj:SetAxis(entry.axis)
  obj:SetAngle(entry.angle)
  obj:SetScale(entry.scale)
  obj:SetColorModifier(entry.color)
end
