#!/usr/bin/env bash
# The install tree: the program stripped, the manual pages, each shell's
# completion script where that shell looks for it, and the README.
# Usage: install_test.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/usr" --strip >/dev/null
cd "$work/usr"
for f in bin/tovra \
         share/bash-completion/completions/tovra \
         share/zsh/vendor-completions/_tovra \
         share/fish/vendor_completions.d/tovra.fish \
         share/man/man1/tovra.1.gz share/man/man1/tovra-up.1.gz share/man/man1/tovra-secret-set.1.gz \
         share/doc/tovra/README.md; do
  [ -f "$f" ] || fail "not installed: $f"
done
[ -z "$(find . -name '*__*')" ] || fail "a hidden command was installed: $(find . -name '*__*')"
readelf -S bin/tovra | grep -q '\.debug_info' && fail "bin/tovra is not stripped"
bin/tovra version | grep -q '^tovra [0-9]' || fail "the installed program does not run"
bash -n share/bash-completion/completions/tovra || fail "the bash script does not parse"
if command -v zsh >/dev/null; then
  zsh -n share/zsh/vendor-completions/_tovra || fail "the zsh script does not parse"
fi
if command -v fish >/dev/null; then
  fish --no-execute share/fish/vendor_completions.d/tovra.fish || fail "the fish script does not parse"
fi
echo "install tree: 1 passed, 0 failed"
