#!/usr/bin/env bash
# tools/check-archive.sh passes an archive that matches its list entry, and refuses, saying
# why, one altered by a single byte and one whose package the list does not name.
set -euo pipefail
check=${1:?usage: $0 CHECK_ARCHIVE_SCRIPT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/package"
echo '{"name": "probe", "version": "1.0.0"}' >"$work/package/package.json"
tar -czf "$work/probe-1.0.0.tgz" -C "$work" package
echo "$(sha512sum "$work/probe-1.0.0.tgz" | cut -d' ' -f1)  probe@1.0.0" >"$work/list"

fail() { echo "FAIL: $*"; exit 1; }

bash "$check" "$work/probe-1.0.0.tgz" probe@1.0.0 "$work/list" || fail "an intact archive was refused"

cp "$work/probe-1.0.0.tgz" "$work/tampered.tgz"
printf '\x00' | dd of="$work/tampered.tgz" bs=1 seek=20 conv=notrunc status=none
if bash "$check" "$work/tampered.tgz" probe@1.0.0 "$work/list" 2>"$work/err"; then
  fail "a tampered archive was accepted"
fi
grep -q "does not match its SHA-512" "$work/err" || fail "unclear refusal: $(cat "$work/err")"

if bash "$check" "$work/probe-1.0.0.tgz" probe@2.0.0 "$work/list" 2>"$work/err"; then
  fail "an archive without a list entry was accepted"
fi
grep -q "has no SHA-512" "$work/err" || fail "unclear refusal: $(cat "$work/err")"
echo PASS
