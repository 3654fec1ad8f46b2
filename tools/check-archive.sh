#!/usr/bin/env bash
# Checks a downloaded npm archive against its committed SHA-512 before anything unpacks it.
# Usage: check-archive.sh ARCHIVE NAME@VERSION [LIST]  (LIST defaults to tools/npm-archives.sha512)
# Exits 1, saying why, when the package has no entry in the list or the archive does not match.
set -euo pipefail
archive=${1:?usage: $0 ARCHIVE NAME@VERSION [LIST]}
spec=${2:?usage: $0 ARCHIVE NAME@VERSION [LIST]}
list=${3:-"$(cd "$(dirname "$0")" && pwd)/npm-archives.sha512"}

expected=$(awk -v spec="$spec" '$1 !~ /^#/ && $2 == spec { print $1 }' "$list")
if [ -z "$expected" ]; then
  echo "check-archive: $spec has no SHA-512 in $list; refusing to unpack it" >&2
  exit 1
fi
actual=$(sha512sum "$archive" | cut -d' ' -f1)
if [ "$actual" != "$expected" ]; then
  echo "check-archive: $archive ($spec) does not match its SHA-512 in $list; refusing to unpack it" >&2
  echo "  expected $expected" >&2
  echo "  got      $actual" >&2
  exit 1
fi
