---@meta

os = {}

---Runs a program: a command line, or a table {command = , stdin = , wait = , title = , hidden = , minimized = }. The exit code (0 when not waited for), its standard output and error (nil when empty), and its process id; on failure 1, "" and the reason.
---@param command string|table
---@return integer code
---@return string? output
---@return string? error
---@return integer? pid
function os.exec(command) end

---Waits this many milliseconds.
---@param ms integer
function os.sleep(ms) end
