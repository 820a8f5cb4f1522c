#!/usr/bin/env bash
# `make run` builds the program alone: on a fresh configuration, the build of
# the target tovra compiles nothing of the tests, the fuzz replays or the fake
# server. Usage: run_test.sh BUILD_FOLDER (run from the repository's root)
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

grep -q -- '--target tovra' Makefile || fail "make run does not build the target tovra alone"
cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configure"; }
plan=$(cmake --build "$work" --target tovra -- -n 2>/dev/null || true)
grep -q 'main.cpp' <<<"$plan" || fail "the plan does not build the program"
extra=$(grep -oE '[A-Za-z_/]*(_test|fuzz_[a-z_]+|fake/[a-z]+)\.cpp' <<<"$plan" | sort -u || true)
[ -z "$extra" ] || fail "make run would compile: $extra"
echo "make run builds the program alone: 1 passed, 0 failed"
