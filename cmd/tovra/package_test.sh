#!/usr/bin/env bash
# The Debian package: its name, control fields and files, and the program it
# holds running from the unpacked tree.
# Usage: package_test.sh BUILD_FOLDER (run from the repository's root)
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }
version=$("$build/tovra" version | cut -d' ' -f2)
deb="$work/out/tovra_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tovra ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = devel ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
expected="personal preview environments on your team's Kubernetes cluster
 The command-line client of the tovra platform: sign in, create an
 environment for your branch, read its logs, open a shell in it, ask the AI
 agent about it, manage secrets, and check (validate) or draft (init) a
 repository's tovra folder."
[ "$(field Description)" = "$expected" ] || fail "Description: $(field Description)"
depends=$(field Depends)
# What the binary links (found by dpkg-shlibdeps) and what it loads at run time.
for dep in libc6 libstdc++6 libssl3 libyaml-0-2 libre2-9 libutf8proc2 libcurl4; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/tovra ./usr/share/man/man1/tovra.1.gz ./usr/share/man/man1/tovra-secret-set.1.gz \
         ./usr/share/bash-completion/completions/tovra ./usr/share/zsh/vendor-completions/_tovra \
         ./usr/share/fish/vendor_completions.d/tovra.fish ./usr/share/doc/tovra/README.md \
         ./usr/share/doc/tovra/copyright ./usr/share/doc/tovra/changelog.gz; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done

dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/tovra" version | grep -q "^tovra $version " || fail "the unpacked program does not run"
"$work/root/usr/bin/tovra" validate examples/shop >/dev/null || fail "validate on the example fails"
zcat "$work/root/usr/share/doc/tovra/changelog.gz" | head -1 | grep -qF "tovra ($version) " ||
  fail "the changelog's first entry is not $version"

# Debian's hardening: read-only relocations bound at start, and (where the
# optimiser can use them) fortified libc calls and stack protection.
program="$work/root/usr/bin/tovra"
readelf -lW "$program" | grep -q GNU_RELRO || fail "no RELRO"
readelf -dW "$program" | grep -qE 'BIND_NOW|FLAGS.*NOW' || fail "not bound at start (-z now)"
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Debug' "$build/CMakeCache.txt"; then
  flags="$build/cmd/tovra/CMakeFiles/tovra.dir/flags.make"
  for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong; do
    grep -q -- "$flag" "$flags" || fail "the program is built without $flag"
  done
fi

# Debian's own check, when installed (scripts/setup --tests installs it): no error
# and no warning.
checks=1
if command -v lintian >/dev/null; then
  lintian --no-cfg --fail-on none --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  if grep -E '^[EW]: ' "$work/lintian.log" >&2; then fail "lintian"; fi
  checks=2
fi
echo "debian package: $checks passed, 0 failed"
