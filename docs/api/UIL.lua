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

---@param ... any
---@return any
function UIL.DrawFrame(...) end

---@param ... any
---@return any
function UIL.DrawHRect(...) end

---@param ... any
---@return any
function UIL.DrawImage(...) end

---@param ... any
---@return any
function UIL.DrawLine(...) end

---@param ... any
---@return any
function UIL.DrawMinimap(...) end

---@param ... any
---@return any
function UIL.DrawSVRect(...) end

---@param ... any
---@return any
function UIL.DrawSolidRect(...) end

---@param ... any
---@return any
function UIL.DrawSolidTriangle(...) end

---@param ... any
---@return any
function UIL.DrawText(...) end

---@param ... any
---@return any
function UIL.DrawTexture(...) end

---@param ... any
---@return any
function UIL.GetCenterRectangle(...) end

---@param ... any
---@return any
function UIL.GetClipRect(...) end

---@param ... any
---@return any
function UIL.GetColor(...) end

---@param ... any
---@return any
function UIL.GetFontID(...) end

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

---@param ... any
---@return any
function UIL.GetTransitionRect(...) end

---@param ... any
---@return any
function UIL.HSVtoRGB(...) end

---@param ... any
---@return any
function UIL.Invalidate(...) end

---@param ... any
---@return any
function UIL.MeasureImage(...) end

---@param ... any
---@return any
function UIL.MeasureText(...) end

---@param ... any
---@return any
function UIL.OpenBink(...) end

---@param ... any
---@return any
function UIL.PauseTransition(...) end

---@param ... any
---@return any
function UIL.RGBtoHSV(...) end

---@param ... any
---@return any
function UIL.RefetchImage(...) end

---@param ... any
---@return any
function UIL.Register(...) end

---@param ... any
---@return any
function UIL.ResumeTransition(...) end

---@param ... any
---@return any
function UIL.SetClipRect(...) end

---@param ... any
---@return any
function UIL.SetColor(...) end

---@param ... any
---@return any
function UIL.SetFont(...) end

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

---@param ... any
---@return any
function UIL.l_dbgDraw(...) end

---@param ... any
---@return any
function UIL.l_dbgDrawSlots(...) end

---@param ... any
---@return any
function UIL.l_dbgListUsedSlots(...) end

---@param ... any
---@return any
function UIL.l_dbgLoad(...) end

---@param ... any
---@return any
function UIL.l_dbgSetDebugTextures(...) end

---@param ... any
---@return any
function UIL.l_dbgSlotCount(...) end

---@param ... any
---@return any
function UIL.l_dbgSlotDesc(...) end
