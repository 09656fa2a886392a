-- The vertex push brush's script function while no editor exists: nothing,
-- and no result; a bad argument is reported and changes nothing.

assert(type(editor.VertexPushHeight) == "function")
assert(select("#", editor.VertexPushHeight(100)) == 0)
assert(select("#", editor.VertexPushHeight(-65000)) == 0)
assert(select("#", editor.VertexPushHeight("high")) == 0)
assert(select("#", editor.VertexPushHeight()) == 0)
assert(GetVar("const.ebtVertexPushHeight") == 0 and GetVar("const.ebtTerrainMakePath") == 0)
