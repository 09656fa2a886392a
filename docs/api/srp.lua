---@meta

srp = {}

---Ends a client session.
---@param session userdata
function srp.done_client(session) end

---Ends a server session.
---@param session userdata
function srp.done_server(session) end

---The verifier and salt to store for a new account (default group); nothing on failure. The first argument is not read.
---@param session any
---@param user string
---@param password string
---@return string? verifier
---@return string? salt
function srp.generate_account_data(session, user, password) end

---The session's public key to send to the peer; nothing on failure.
---@param session userdata
---@return string?
function srp.generate_keys(session) end

---The proof of the session key to send to the peer; nothing on failure.
---@param session userdata
---@return string?
function srp.get_key_verifier(session) end

---The session's modulus and generator as bytes; nothing without a session.
---@param session userdata
---@return string? N
---@return string? g
function srp.get_params(session) end

---The shared session key from the peer's public key; nothing on failure.
---@param session userdata
---@param peer string
---@return string?
function srp.get_session_key(session, peer) end

---The SHA-1 digest of the data, as 40 hexadecimal digits.
---@param data string
---@return string
function srp.hash(data) end

---The SHA-1 digest of the data, as 20 bytes.
---@param data string
---@return string
function srp.hash_bin(data) end

---A new client session of the password login.
---@return userdata session
function srp.init_client() end

---A new server session of the password login.
---@return userdata session
function srp.init_server() end

---Random bytes (about bits/8) as hexadecimal digits; nothing on failure.
---@param bits integer
---@return string?
function srp.random_key(bits) end

---Sets a server session's account from its stored verifier and salt with the default group; false when something is missing.
---@param session userdata
---@param user string
---@param verifier string
---@param salt string
---@return boolean
function srp.set_account_data(session, user, verifier, salt) end

---The session's group (modulus N, generator g) and the account's salt, as bytes.
---@param session userdata
---@param N string
---@param g string
---@param salt string
function srp.set_params(session, N, g, salt) end

---@param session userdata
---@param password string
function srp.set_password(session, password) end

---@param session userdata
---@param name string
function srp.set_username(session, name) end

---True when the peer's proof matches the session key.
---@param session userdata
---@param proof string
---@return boolean?
function srp.verify_key(session, proof) end
