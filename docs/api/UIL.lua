---@meta

UIL = {}

---@param ... any
---@return any
function UIL.CancelTransition(...) end

---@param ... any
---@return any
function UIL.ChangeTransition(...) end

---@param ... any
---@return any
function UIL.CountFreeTransitions(...) end

---@param ... any
---@return any
function UIL.CreateTransition(...) end

---@param name string
---@param dest box
---@param centre box
---@param stretch boolean
---@param skip any
function UIL.DrawFrame(name, dest, centre, stretch, skip) end

---@param box box
---@param direction string
function UIL.DrawHRect(box, direction) end

---@param name string
---@param dest box
---@param source box
---@param color integer
---@param rotation any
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
---@param b any
---@param c any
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

---@param ... any
---@return any
function UIL.GetClipRect(...) end

---@param object CObject
---@return integer
function UIL.GetColor(object) end

---@param ... any
---@return any
function UIL.GetFont(...) end

---@param font integer
function UIL.GetFontDescription(font) end

---The id of a font named like "DejaVu Sans, 16, bold".
---@param font string
---@return integer
function UIL.GetFontID(font) end

---@param ... any
---@return any
function UIL.GetImageCacheUsage(...) end

---@param ... any
---@return any
function UIL.GetSafeArea(...) end

---@param ... any
---@return any
function UIL.GetScreenSize(...) end

---@param ... any
---@return any
function UIL.GetTextCacheUsage(...) end

---@param index integer
---@param time? any
function UIL.GetTransitionRect(index, time) end

---@param h integer
---@param s any
---@param v any
function UIL.HSVtoRGB(h, s, v) end

---Asks the interface to rebuild its commands: it calls RenderUIL before the next frame.
function UIL.Invalidate() end

---@param name string
function UIL.MeasureImage(name) end

---@param ... any
---@return any
function UIL.MeasureText(...) end

---@param ... any
---@return any
function UIL.OpenBink(...) end

---@param ... any
---@return any
function UIL.PauseTransition(...) end

---@param r integer
---@param g any
---@param b any
function UIL.RGBtoHSV(r, g, b) end

---@param name string
---@param file any
function UIL.RefetchImage(name, file) end

---@param ... any
---@return any
function UIL.Register(...) end

---@param ... any
---@return any
function UIL.ResumeTransition(...) end

---@param box box
function UIL.SetClipRect(box) end

---@param ... any
---@return any
function UIL.SetColor(...) end

---Sets the current font.
---@param font string|integer
function UIL.SetFont(font) end

---@param ... any
---@return any
function UIL.SetTransition(...) end

---@param ... any
---@return any
function UIL.StretchText(...) end

---@param ... any
---@return any
function UIL.StretchTextOutline(...) end

---@param ... any
---@return any
function UIL.StretchTextShadow(...) end

---@param n integer
---@param box box
function UIL.l_dbgDraw(n, box) end

---@param box box
---@param n integer
function UIL.l_dbgDrawSlots(box, n) end

---@param ... any
---@return any
function UIL.l_dbgListUsedSlots(...) end

---@param n integer
---@param sz string
function UIL.l_dbgLoad(n, sz) end

---@param n integer
function UIL.l_dbgSetDebugTextures(n) end

---@param ... any
---@return any
function UIL.l_dbgSlotCount(...) end

---@param n integer
function UIL.l_dbgSlotDesc(n) end
