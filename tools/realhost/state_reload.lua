-- Reopens the session state_save.lua saved and reads the plug-in's parameters back.
-- Argument: session folder.
local dir = arg[1]
local function out(...) print(...) io.stdout:flush() end
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
AudioEngine:set_device_name("Sine Wave")
assert(load_session(dir, "state"), "load_session failed")
local tr = Session:route_by_name("T")
assert(not tr:isnil(), "the track is gone")
local p = tr:nth_plugin(0)
assert(not p:isnil(), "the plug-in is gone from the track")
local pl = p:to_insert():plugin(0)
local want = {["Hold"] = 120, ["Shift octave"] = 1, ["Enable C#"] = 0, ["Enable D"] = 1, ["Stability"] = 3,
              ["Chord"] = 7, ["Retrigger"] = 1}
local found = 0
for i = 0, pl:parameter_count() - 1 do
  local expected = want[pl:parameter_label(i)]
  if expected ~= nil then
    local value = ARDOUR.LuaAPI.get_processor_param(p, i, true)
    out("CHECK: reloaded", pl:parameter_label(i), value)
    assert(math.abs(value - expected) < 1e-6, pl:parameter_label(i) .. " came back as " .. value)
    found = found + 1
  end
end
assert(found == 7, "found " .. found .. " of the 7 parameters")
p, pl = nil, nil
collectgarbage()
close_session()
out("CHECK: reopened")
