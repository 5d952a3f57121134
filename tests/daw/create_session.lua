-- ardour7-lua create_session.lua DIR NAME
-- A 48 kHz session with two stereo tracks, each a PLAYER followed by a
-- RECORDER: "Follow" keeps Ardour's default strict I/O, "Sync" has it off so
-- the PLAYER's sync messages reach the RECORDER. "Sync" is muted, so the
-- master bus carries the clip once.
local dir, name = arg[1], arg[2]
assert(create_session(dir, name, 48000), "cannot create the session " .. dir)

local function add_track(track_name, strict_io)
  local tracks = Session:new_audio_track(2, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true, false)
  assert(tracks:size() == 1, "cannot add the track " .. track_name)
  local track = tracks:front()
  track:set_strict_io(strict_io)
  for _, plugin_name in ipairs({"KORVALEST PLAYER", "KORVALEST RECORDER"}) do
    local plugin = ARDOUR.LuaAPI.new_plugin(Session, plugin_name, ARDOUR.PluginType.VST3, "")
    assert(not plugin:isnil(), "Ardour cannot load " .. plugin_name)
    assert(track:add_processor_by_index(plugin, -1, nil, true) == 0, "cannot insert " .. plugin_name)
  end
  return track
end

add_track("Follow", true)
add_track("Sync", false):mute_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
sleep(0.5) -- the mute is a real-time control: it takes effect in a process cycle
Session:save_state("", false, false, false, false, false)
close_session()
