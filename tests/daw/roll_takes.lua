-- ardour7-lua roll_takes.lua DIR NAME ROLLS TAKES COPY [SNAPSHOT [PRESET]]
-- Loads the session, saves it at once as SNAPSHOT unless that is "-" (so the
-- state the plug-ins restored can be read back), loads the preset PRESET
-- into each plug-in of the track "Follow" if one is named (as a user does
-- on a running session: the plug-ins stay active), then rolls the transport
-- from the session start ROLLS times, stopping each time after 1.5 s of
-- session time and waiting for the recorders' tails, without deactivating
-- anything, as a user playing and stopping does. After roll N the folder TAKES is copied to
-- COPY-rollN. Then saves the session.
local dir, name, rolls, takes, copy, snapshot, preset = arg[1], arg[2], tonumber(arg[3]), arg[4], arg[5], arg[6], arg[7]
assert(load_session(dir, name), "cannot load the session " .. dir)
if snapshot and snapshot ~= "-" then
  Session:save_state(snapshot, false, false, false, false, false)
end
if preset then
  local track = Session:route_by_name("Follow")
  for i = 0, 1 do
    local plugin = track:nth_plugin(i):to_insert():plugin(0)
    local record = plugin:preset_by_label(preset)
    assert(record, plugin:name() .. " has no preset " .. preset)
    assert(plugin:load_preset(record), plugin:name() .. " refuses its preset " .. preset)
    print(string.format("%s: preset %s loaded", plugin:name(), preset))
  end
end
local ui = ARDOUR.TransportRequestSource.TRS_UI
-- Each roll starts at the session frame KORVALEST_ROLL_START (default 0).
local start = tonumber(os.getenv("KORVALEST_ROLL_START") or "0")
local roll_frames = start + Session:nominal_sample_rate() * 1.5
for roll = 1, rolls do
  Session:request_locate(start, false, ARDOUR.LocateTransportDisposition.MustStop, ui)
  sleep(0.5)
  Session:request_roll(ui)
  -- Counted in the engine's frames, not in seconds: a busy machine slows
  -- the Dummy engine down.
  local waited = 0
  while Session:transport_sample() < roll_frames and waited < 600 do
    sleep(0.05)
    waited = waited + 1
  end
  assert(Session:transport_rolling() and Session:transport_sample() >= roll_frames, "the transport does not roll")
  Session:request_stop(false, false, ui)
  -- The tail (0.5 s of silence at the default settings) runs in process
  -- cycles: 80 cycles are 1.7 s at 1024 frames. Then the writer finalizes
  -- the take and the next one is prepared.
  assert(ARDOUR.LuaAPI.wait_for_process_callback(80, 60000), "the engine does not run")
  sleep(1)
  print(string.format("roll %d stopped at frame %d", roll, Session:transport_sample()))
  assert(os.execute(string.format("cp -r '%s' '%s-roll%d'", takes, copy, roll)), "cannot copy the takes")
end
Session:save_state("", false, false, false, false, false)
close_session()
