-- ardour7-lua reopen.lua DIR NAME SNAPSHOT
-- Loads the saved session in a fresh process and saves it again as SNAPSHOT,
-- so the plug-ins' restored state can be read back.
local dir, name, snapshot = arg[1], arg[2], arg[3]
assert(load_session(dir, name), "cannot load the session " .. dir)
Session:save_state(snapshot, false, false, false, false, false)
close_session()
