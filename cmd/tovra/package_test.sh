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
[[ "$(field Description)" == *"Kubernetes"* ]] || fail "Description: $(field Description)"
depends=$(field Depends)
# What the binary links (found by dpkg-shlibdeps) and what it loads at run time.
for dep in libc6 libstdc++6 libssl3 libyaml-0-2 libre2-9 libutf8proc2 libcurl4; do
  [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/tovra ./usr/share/man/man1/tovra.1.gz ./usr/share/man/man1/tovra-secret-set.1.gz \
         ./usr/share/bash-completion/completions/tovra ./usr/share/zsh/vendor-completions/_tovra \
         ./usr/share/fish/vendor_completions.d/tovra.fish ./usr/share/doc/tovra/README.md; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done

dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/tovra" version | grep -q "^tovra $version " || fail "the unpacked program does not run"
"$work/root/usr/bin/tovra" validate examples/shop >/dev/null || fail "validate on the example fails"
echo "debian package: 1 passed, 0 failed"
