#!/usr/bin/env bash
# `make run`, `make install` and `make package` build what they need alone: on
# a fresh configuration, their builds compile nothing of the tests, the fuzz
# replays or the fake server. Usage: run_test.sh BUILD_FOLDER (run from the
# repository's root)
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configure"; }
# The targets each make goal builds, read from the Makefile as make would run it.
targets() {
  make -n "$1" BUILD="$work" PREFIX="$work/prefix" | grep -- 'cmake --build' | sed -n 's/.*--target //p' | tail -1
}
passed=0
for goal in run install package; do
  list=$(targets "$goal")
  [ -n "$list" ] || fail "make $goal builds everything, not chosen targets"
  # shellcheck disable=SC2086
  plan=$(cmake --build "$work" --target $list -- -n 2>/dev/null || true)
  grep -q 'main.cpp' <<<"$plan" || fail "make $goal does not build the program"
  extra=$(grep -oE '[A-Za-z_/]*(_test|fuzz_[a-z_]+|fake/[a-z]+)\.cpp' <<<"$plan" | sort -u || true)
  [ -z "$extra" ] || fail "make $goal would compile: $extra"
  passed=$((passed + 1))
done
# cpack and the install target build nothing of their own.
plan=$(cmake --build "$work" --target preinstall -- -n 2>/dev/null || true)
extra=$(grep -oE '[A-Za-z_/]*\.cpp' <<<"$plan" | sort -u || true)
[ -z "$extra" ] || fail "installing would compile: $extra"
echo "make run, install and package build what they ship: $((passed + 1)) passed, 0 failed"
