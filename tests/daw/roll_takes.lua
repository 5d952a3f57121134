-- ardour7-lua roll_takes.lua DIR NAME ROLLS TAKES COPY [SNAPSHOT [PRESET]]
-- Loads the session, saves it at once as SNAPSHOT unless that is "-" (so the
-- state the plug-ins restored can be read back), loads the preset PRESET
-- into each plug-in of the track "Follow" if one is named (as a user does
-- on a running session: the plug-ins stay active), then rolls the transport
-- from the session start ROLLS times, stopping each time after 2 s and
-- waiting for the recorders' tails, without deactivating anything, as a user
-- playing and stopping does. After roll N the folder TAKES is copied to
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
for roll = 1, rolls do
  Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ui)
  sleep(0.5)
  Session:request_roll(ui)
  sleep(2)
  assert(Session:transport_rolling(), "the transport does not roll")
  Session:request_stop(false, false, ui)
  -- A tail of 0.5 s of silence, the writer's finalizing, the next take.
  sleep(2)
  print(string.format("roll %d ended at frame %d", roll, Session:transport_sample()))
  assert(os.execute(string.format("cp -r '%s' '%s-roll%d'", takes, copy, roll)), "cannot copy the takes")
end
Session:save_state("", false, false, false, false, false)
close_session()
