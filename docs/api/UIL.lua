---@meta

UIL = {}

---Frees the transition's slot; the drawing attached to it stays and is no longer animated. Every transition a script creates must be cancelled.
---@param id integer a transition id from CreateTransition
function UIL.CancelTransition(id) end

---Gives a running transition a new description; it continues from where it is (no "time" key; "delay" defaults to 500). An id that is not a number above 0 is ignored; a description that is not a table raises an error.
---@param id integer
---@param desc {delay?: integer, fadeIn?: boolean, fadeOut?: boolean, alpha?: integer, color?: integer, rect?: box, destrect?: box, cliprect?: box, keeprender?: boolean}
function UIL.ChangeTransition(id, desc) end

---@return integer free the number of free transition ids (of 2047)
function UIL.CountFreeTransitions() end

---Creates a transition: a timed change of rectangle, alpha, colour and clip of the drawing attached to it (see SetTransition). Times are in the scripts' clock (`now()`): "time" is the delay until the start, "delay" the duration (default 500). Raises an error when desc is not a table, or has "rect" without "destrect".
---@param desc {time?: integer, delay?: integer, fadeIn?: boolean, fadeOut?: boolean, alpha?: integer, color?: integer, rect?: box, destrect?: box, cliprect?: box, keeprender?: boolean}
---@return integer id the new transition id, or 0 when all slots are in use
function UIL.CreateTransition(desc) end

---@param name string
---@param dest box
---@param centre box
---@param stretch boolean
---@param skip boolean
function UIL.DrawFrame(name, dest, centre, stretch, skip) end

---@param box box
---@param direction string
function UIL.DrawHRect(box, direction) end

---@param name string
---@param dest box
---@param source box
---@param color integer
---@param rotation integer
function UIL.DrawImage(name, dest, source, color, rotation) end

---@param a point
---@param b point
---@param color? integer 0xAARRGGBB
function UIL.DrawLine(a, b, color) end

---@param box box
function UIL.DrawMinimap(box) end

---@param box box
---@param n1 integer
function UIL.DrawSVRect(box, n1) end

---@param box box
---@param color? integer
function UIL.DrawSolidRect(box, color) end

---@param a point
---@param b point
---@param c point
---@param color? integer
function UIL.DrawSolidTriangle(a, b, c, color) end

---Draws text at a window point, in a font ("DejaVu Sans, 16", a font id, or the current font) and colour (0xAARRGGBB, or the current colour). Call it from RenderUIL.
---@param text string
---@param at point
---@param font? string|integer
---@param color? integer
function UIL.DrawText(text, at, font, color) end

---@param texture integer
---@param box box
function UIL.DrawTexture(texture, box) end

---@param file string
function UIL.GetCenterRectangle(file) end

---@return box clip the current clip rectangle
function UIL.GetClipRect() end

---@param object CObject
---@return integer
function UIL.GetColor(object) end

---@return string name the current font's name ("" when none is set)
function UIL.GetFont() end

---@param font integer
function UIL.GetFontDescription(font) end

---The id of a font named like "DejaVu Sans, 16, bold".
---@param font string
---@return integer
function UIL.GetFontID(font) end

---@return integer percent the image cache's usage in percent (0 without a cache)
function UIL.GetImageCacheUsage() end

---@return box area the part of the screen an interface should keep to
function UIL.GetSafeArea() end

---The screen (window) size as a box from (0, 0) to (width, height); `box:maxx()`, `box:maxy()` give the size.
---@return box screen
function UIL.GetScreenSize() end

---@return integer percent the text cache's usage in percent (0 without a cache)
function UIL.GetTextCacheUsage() end

---@param index integer
---@param time? integer
function UIL.GetTransitionRect(index, time) end

---@param h integer
---@param s integer
---@param v integer
function UIL.HSVtoRGB(h, s, v) end

---Asks the interface to rebuild its commands: it calls RenderUIL before the next frame.
function UIL.Invalidate() end

---@param name string
function UIL.MeasureImage(name) end

---The size a text takes in a font ("DejaVu Sans, 16", a font id, or the current font).
---@param text string
---@param font? string|integer
---@return box size the text's box from (0, 0)
---@return integer overhang how far the last glyph reaches past the box
function UIL.MeasureText(text, font) end

---Opens a video file for drawing in the interface.
---@param file string
---@param ... integer sound track numbers to play
---@return userdata|nil video
function UIL.OpenBink(file, ...) end

---Stops a transition where it is until ResumeTransition.
---@param id integer
function UIL.PauseTransition(id) end

---@param r integer
---@param g integer
---@param b integer
function UIL.RGBtoHSV(r, g, b) end

---@param name string
---@param file string
function UIL.RefetchImage(name, file) end

---Adds an interface renderer: the global function of that name is called, with no arguments, whenever the interface is redrawn (as RenderUIL is). A first argument that is not a string is ignored.
---@param name string the global function's name
---@param layer? integer the interface layer (default -1)
function UIL.Register(name, layer) end

---Lets a paused transition run on from where it stopped (a running one starts over).
---@param id integer
function UIL.ResumeTransition(id) end

---@param box box
function UIL.SetClipRect(box) end

---Sets the current drawing colour.
---@param color integer 0xAARRGGBB
function UIL.SetColor(color) end

---Sets the current font.
---@param font string|integer
function UIL.SetFont(font) end

---Attaches the drawing that follows to a transition; without an id (or with 0) the drawing that follows has none. A finished transition is not attached.
---@param id? integer
function UIL.SetTransition(id) end

---Draws text inside a box, in a font ("DejaVu Sans, 16", a font id, or the current font) and colour (0xAARRGGBB, or the current colour). Call it from RenderUIL.
---@param text string
---@param box box
---@param font? string|integer
---@param color? integer
function UIL.StretchText(text, box, font, color) end

---Draws text inside a box with an outline. The font and colour are optional together from the right: pass both, the font only, or neither.
---@param text string
---@param box box
---@param font? string|integer
---@param color? integer 0xAARRGGBB
---@param outlineColor integer 0xAARRGGBB
---@param size integer the outline's width in pixels
function UIL.StretchTextOutline(text, box, font, color, outlineColor, size) end

---Draws text inside a box with a shadow. The font and colour are optional together from the right: pass both, the font only, or neither.
---@param text string
---@param box box
---@param font? string|integer
---@param color? integer 0xAARRGGBB
---@param shadowColor integer 0xAARRGGBB
---@param size integer the shadow's size in pixels
---@param direction point the shadow's offset direction
function UIL.StretchTextShadow(text, box, font, color, shadowColor, size, direction) end

---@param n integer
---@param box box
function UIL.l_dbgDraw(n, box) end

---@param box box
---@param n integer
function UIL.l_dbgDrawSlots(box, n) end

---Does nothing (kept for old scripts).
---@param ... any
function UIL.l_dbgListUsedSlots(...) end

---@param n integer
---@param sz string
function UIL.l_dbgLoad(n, sz) end

---@param n integer
function UIL.l_dbgSetDebugTextures(n) end

---Does nothing (kept for old scripts).
---@param ... any
function UIL.l_dbgSlotCount(...) end

---@param n integer
function UIL.l_dbgSlotDesc(n) end
