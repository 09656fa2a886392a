-- The terrain brushes' script functions while no editor exists, and their
-- constants.

assert(editor.GetChangeHeightBrushMode() == false)
assert(editor.SetChangeHeightBrushMode(const.SetChangeHeightBrushModeRaise) == nil)
assert(editor.GetChangeHeightBrushMode() == false)
assert(const.SetChangeHeightBrushModeSet == 0)
assert(const.SetChangeHeightBrushModeRaise == 1)
assert(const.SetChangeHeightBrushModeLower == 2)
