-- The minimap element from the scripts: UIL.DrawMinimap(box) adds one
-- minimap command for the box (checked by the caller,
-- tests/ZAD/ui/uiMinimapTest.cpp); a call without a box is reported on the
-- console and adds nothing.
UIL.DrawMinimap(box(0, 32, 128, 96))
UIL.DrawMinimap()
UIL.DrawMinimap(point(1, 2))
