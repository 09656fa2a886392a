---@meta

table = {}

---Calls f with each element of t[1..#t] in turn; the first result that is not nil.
---@param t table
---@param f fun(value: any): any
---@return any
function table.foreachv(t, f) end
