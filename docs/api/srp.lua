---@meta

srp = {}

---@param ... any
---@return any
function srp.done_client(...) end

---@param ... any
---@return any
function srp.done_server(...) end

---@param ... any
---@return any
function srp.generate_account_data(...) end

---@param ... any
---@return any
function srp.generate_keys(...) end

---@param ... any
---@return any
function srp.get_key_verifier(...) end

---@param ... any
---@return any
function srp.get_params(...) end

---@param ... any
---@return any
function srp.get_session_key(...) end

---@param ... any
---@return any
function srp.hash(...) end

---@param ... any
---@return any
function srp.hash_bin(...) end

---@param ... any
---@return any
function srp.init_client(...) end

---@param ... any
---@return any
function srp.init_server(...) end

---@param ... any
---@return any
function srp.random_key(...) end

---@param ... any
---@return any
function srp.set_account_data(...) end

---@param ... any
---@return any
function srp.set_params(...) end

---@param ... any
---@return any
function srp.set_password(...) end

---@param ... any
---@return any
function srp.set_username(...) end

---@param ... any
---@return any
function srp.verify_key(...) end
