#!/usr/bin/env bash
# Loads a built VST 3 bundle in a real host (Ardour 7, Debian package "ardour"):
# 1) Ardour's out-of-process VST 3 scanner on the bundle, 2) a headless Ardour session
# (Dummy audio backend, 48 kHz, sine input) that instantiates the plug-in on a stereo
# track, processes audio for a few seconds, removes it and closes the session, 3) a session
# saved with a few parameters set and reopened, restored from the plug-in's own state, and
# 4) the VST 3 SDK's validator where VST3_VALIDATOR names one (it is not packaged for Debian).
# Usage: realhost-check.sh BUNDLE.vst3 [expected-input-params] [expected-exposed-params]
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUNDLE=$(readlink -f "${1:?usage: $0 BUNDLE.vst3}")
EXPECT_INPUTS=${2:-40}
EXPECT_PARAMS=${3:-87}   # Ardour hides parameters that are neither automatable nor read-only
NAME=$(basename "$BUNDLE" .vst3)
MODULE="$BUNDLE/Contents/x86_64-linux/$NAME.so"
[ -f "$MODULE" ] || { echo "FAIL: no $NAME.so in bundle"; exit 1; }

if ! command -v ardour7-lua >/dev/null; then
    bash "$HERE/apt-install.sh" ardour >/dev/null
fi
SCANNER=$(dpkg -L ardour | grep '/ardour-vst3-scanner$' || true)   # no -m1/head: SIGPIPE + pipefail
[ -x "$SCANNER" ] || { echo "FAIL: ardour-vst3-scanner not found"; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home"        # private plug-in path and caches, nothing system-wide
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME/.vst3"
ln -s "$BUNDLE" "$HOME/.vst3/$NAME.vst3"

# 1) Scanner. It leaves its result in the host's plug-in cache, which is all that the session
# below reads: a headless session discovers plug-ins from that cache only, and takes an entry
# as current only when it is newer than the module in whole seconds. The scanner dates its
# entry no earlier than the module, so a module built in the same second as the scan would
# be missed: scan once the clock has passed the module's second.
for _ in $(seq 50); do
  [ "$(date +%s)" -gt "$(stat -c %Y "$MODULE")" ] && break
  sleep 0.1
done
[ "$(date +%s)" -gt "$(stat -c %Y "$MODULE")" ] || { echo "FAIL: $MODULE is dated in the future"; exit 1; }
# Its exit code is 0 even when the module is rejected, so check its text too.
set +e
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 "$SCANNER" -f -v "$HOME/.vst3/$NAME.vst3" >"$WORK/scan.log" 2>&1
rc=$?
set -e
cat "$WORK/scan.log"
[ $rc -eq 0 ] || { echo "FAIL: scanner exit code $rc"; exit 1; }
if grep -q '^\[ERROR\]' "$WORK/scan.log"; then echo "FAIL: scanner reported an error"; exit 1; fi
grep -q '^\[Info\]: Found Plugin: ' "$WORK/scan.log" || { echo "FAIL: scanner found no plug-in"; exit 1; }
grep -q 'n_inputs="2" n_outputs="2" n_aux_inputs="0" n_aux_outputs="0" n_midi_inputs="0" n_midi_outputs="1"' "$WORK/scan.log" \
    || { echo "FAIL: unexpected bus layout"; exit 1; }
UID_=$(grep -o -m1 '<VST3Info uid="[0-9A-F]\{32\}"' "$WORK/scan.log" | cut -d'"' -f2 || true)
[ -n "$UID_" ] || { echo "FAIL: no class id in scanner output"; exit 1; }
CACHED=$(find "$XDG_CACHE_HOME" -name '*.v3i' -print -quit 2>/dev/null || true)
[ -n "$CACHED" ] || { echo "FAIL: the scanner left no entry in the host's plug-in cache"; exit 1; }
[ "$(stat -c %Y "$CACHED")" -gt "$(stat -c %Y "$MODULE")" ] \
    || { echo "FAIL: the host's plug-in cache entry is not newer than the module"; exit 1; }

# 2) Headless session.
cat >"$WORK/run.lua" <<'EOF'
local dir, uid, want_in, want_n = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4])
local function out(...) print(...) io.stdout:flush() end
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
AudioEngine:set_device_name("Sine Wave")
assert(create_session(dir, "check", 48000), "create_session failed")
assert(Session:nominal_sample_rate() == 48000, "session rate")
local tl = Session:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
assert(tl:size() == 1, "track")
local tr = tl:front()
local p = ARDOUR.LuaAPI.new_plugin(Session, uid, ARDOUR.PluginType.VST3, "")
if p:isnil() then
  local listed, total = 0, 0
  for info in ARDOUR.LuaAPI.list_plugins():iter() do
    total = total + 1
    if info.unique_id == uid then listed = listed + 1 end
  end
  out("CHECK: the host lists", total, "plug-ins,", listed, "with this id; HOME is", os.getenv("HOME"))
end
assert(not p:isnil(), "host could not instantiate the plug-in")
assert(tr:add_processor_by_index(p, 0, nil, true) == 0, "add_processor")
local pi = p:to_insert()
local pl = pi:plugin(0)
local n, nin = pl:parameter_count(), 0
for i = 0, n - 1 do if pl:parameter_is_input(i) then nin = nin + 1 end end
out("CHECK: plugin", pl:name(), "params", n, "inputs", nin)
assert(n == want_n, "parameter count " .. n)
assert(nin == want_in, "input parameter count " .. nin)
pi:activate()
assert(pi:enabled(), "not active")
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(3)
local ok, st = pi:get_stats(0, 0, 0, 0)
out("CHECK: process() us min/max/avg", st[1], st[2], st[3])
assert(ok and st[3] > 0, "process() was not called")
assert(ARDOUR.LuaAPI.set_processor_param(p, 0, 1), "set parameter")
sleep(0.3)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(0.3)
Session:save_state("", false, false, false, false, false)
assert(tr:remove_processor(p, nil, true) == 0, "remove_processor")
p, pi, pl = nil, nil, nil
collectgarbage()
close_session()
out("CHECK: closed")
EOF
set +e
timeout 120 ardour7-lua "$WORK/run.lua" "$WORK/session" "$UID_" "$EXPECT_INPUTS" "$EXPECT_PARAMS" >"$WORK/run.log" 2>&1
rc=$?
set -e
cat "$WORK/run.log"
if [ $rc -ne 0 ]; then
  echo "the host's caches and logs:"
  find "$HOME" -maxdepth 4 \( -name '*.v3i' -o -name '*blacklist*' -o -name '*.log' \) -print -exec head -c 2000 {} \; 2>/dev/null || true
  echo "FAIL: host exit code $rc"
  exit 1
fi
if grep -qE '^(Error|\[ERROR\])' "$WORK/run.log"; then echo "FAIL: host reported an error"; exit 1; fi
grep -q '^CHECK: closed' "$WORK/run.log" || { echo "FAIL: session did not close"; exit 1; }

# 3) Save and reopen: the values set before saving must come back from the plug-in's state
# alone, so the values the host keeps beside it are taken out of the session file first.
check_state_survives_reload() {
  local dir="$WORK/state-session" step
  for step in save reload; do
    if [ $step = reload ]; then
      python3 "$HERE/realhost/session_state.py" "$dir/state.ardour" || return 1
    fi
    set +e
    timeout 120 ardour7-lua "$HERE/realhost/state_$step.lua" "$dir" "$UID_" >"$WORK/state-$step.log" 2>&1
    rc=$?
    set -e
    cat "$WORK/state-$step.log"
    [ $rc -eq 0 ] || { echo "FAIL: the state $step session ended with exit code $rc"; return 1; }
    if grep -qE '^(Error|\[ERROR\])' "$WORK/state-$step.log"; then echo "FAIL: host reported an error"; return 1; fi
  done
  grep -q '^CHECK: reopened' "$WORK/state-reload.log" || { echo "FAIL: the reopened session did not close"; return 1; }
}
check_state_survives_reload || exit 1

# 4) The SDK's validator runs its own state and processing tests.
if [ -n "${VST3_VALIDATOR:-}" ]; then
  "$VST3_VALIDATOR" "$BUNDLE" || { echo "FAIL: the VST 3 validator ($VST3_VALIDATOR)"; exit 1; }
else
  echo "validator: skipped (set VST3_VALIDATOR to the SDK's validator program to run it)"
fi
echo "PASS: $NAME loads, processes, keeps its state through a save and reopen, and unloads in Ardour $(dpkg-query -W -f='${Version}' ardour)"
