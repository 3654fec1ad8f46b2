-- A headless Ardour session with the plug-in on a track: sets a few parameters while the
-- transport rolls, saves the session and closes it. Arguments: session folder, class id.
local dir, uid = arg[1], arg[2]
local function out(...) print(...) io.stdout:flush() end
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
AudioEngine:set_device_name("Sine Wave")
assert(create_session(dir, "state", 48000), "create_session failed")
local tl = Session:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
assert(tl:size() == 1, "track")
local p = ARDOUR.LuaAPI.new_plugin(Session, uid, ARDOUR.PluginType.VST3, "")
assert(not p:isnil(), "host could not instantiate the plug-in")
assert(tl:front():add_processor_by_index(p, 0, nil, true) == 0, "add_processor")
local pl = p:to_insert():plugin(0)
local function index(label)
  for i = 0, pl:parameter_count() - 1 do
    if pl:parameter_label(i) == label then return i end
  end
  error("no parameter " .. label)
end
p:to_insert():activate()
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(1)
-- Values in the parameters' own units, as the host shows them; state_reload.lua expects them.
for _, s in ipairs({{"Hold", 120}, {"Shift octave", 1}, {"Enable C#", 0}, {"Stability", 3}, {"Chord", 7}}) do
  assert(ARDOUR.LuaAPI.set_processor_param(p, index(s[1]), s[2]), "set " .. s[1])
end
sleep(1)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(0.3)
Session:save_state("", false, false, false, false, false)
p, pl = nil, nil
collectgarbage()
close_session()
out("CHECK: saved")
