#!/usr/bin/env bash
# The install tree: the program stripped, the manual pages, each shell's
# completion script where that shell looks for it under the prefix in use,
# and the README. The shells are asked themselves where they look.
# Usage: install_test.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
passed=0

# Under /usr (the package's prefix), through DESTDIR.
DESTDIR="$work/root" cmake --install "$build" --prefix /usr --strip >/dev/null
cd "$work/root/usr"
for f in bin/tovra \
         share/bash-completion/completions/tovra \
         share/zsh/vendor-completions/_tovra \
         share/fish/vendor_completions.d/tovra.fish \
         share/man/man1/tovra.1.gz share/man/man1/tovra-up.1.gz share/man/man1/tovra-secret-set.1.gz \
         share/doc/tovra/README.md share/doc/tovra/copyright share/doc/tovra/changelog.gz; do
  [ -f "$f" ] || fail "not installed: $f"
done
[ -z "$(find . -name '*__*')" ] || fail "a hidden command was installed: $(find . -name '*__*')"
readelf -S bin/tovra | grep -q '\.debug_info' && fail "bin/tovra is not stripped"
bin/tovra version | grep -q '^tovra [0-9]' || fail "the installed program does not run"
bash -n share/bash-completion/completions/tovra || fail "the bash script does not parse"
passed=$((passed + 1))

# A clean environment for the shells: a fresh home, no XDG variables.
home="$work/home"
mkdir -p "$home"
shell() { env -i HOME="$home" PATH="$home/.local/bin:/usr/bin:/bin" LANG=C.UTF-8 TERM=dumb "$@"; }

# The folders each shell reads by default, for the script under a prefix.
if command -v zsh >/dev/null; then
  zsh -n share/zsh/vendor-completions/_tovra || fail "the zsh script does not parse"
  fpath=$(shell zsh -fc 'print -l $fpath')
  grep -qx /usr/share/zsh/vendor-completions <<<"$fpath" || fail "zsh does not read /usr/share/zsh/vendor-completions"
  grep -qx /usr/local/share/zsh/site-functions <<<"$fpath" || fail "zsh does not read /usr/local/share/zsh/site-functions"
  passed=$((passed + 1))
fi
if command -v fish >/dev/null; then
  fish --no-execute share/fish/vendor_completions.d/tovra.fish || fail "the fish script does not parse"
  dirs=$(shell fish -c 'string join \n $__fish_vendor_completionsdirs')
  grep -qx /usr/share/fish/vendor_completions.d <<<"$dirs" || fail "fish does not read /usr/share/fish/vendor_completions.d: $dirs"
  passed=$((passed + 1))
fi
if [ -r /usr/share/bash-completion/bash_completion ]; then
  dirs=$(shell bash -c 'source /usr/share/bash-completion/bash_completion; declare -f __load_completion')
  grep -qF '/usr/local/share:/usr/share' <<<"$dirs" || fail "bash-completion does not read /usr/local/share and /usr/share"
  passed=$((passed + 1))
fi

# Under ~/.local, as an ordinary user installs it (make install PREFIX=$HOME/.local):
# bash and fish find their scripts there; zsh once the README's fpath line
# stands before compinit. Each is loaded by the shell's own machinery.
cmake --install "$build" --prefix "$home/.local" --strip >/dev/null
[ -f "$home/.local/share/zsh/site-functions/_tovra" ] || fail "zsh's script is not in site-functions under ~/.local"
if [ -r /usr/share/bash-completion/bash_completion ]; then
  loaded=$(shell bash -c 'source /usr/share/bash-completion/bash_completion; __load_completion tovra; complete -p tovra')
  [ "$loaded" = "complete -F _tovra tovra" ] || fail "bash-completion does not load tovra from ~/.local: $loaded"
  passed=$((passed + 1))
fi
if command -v zsh >/dev/null; then
  mkdir -p "$work/zdot"
  line=$(grep -F 'fpath=(~/.local/share/zsh/site-functions $fpath)' "$source/README.md") ||
    fail "the README does not say how zsh finds the script under ~/.local"
  printf '%s\nautoload -Uz compinit\ncompinit -u -d %s\n' "$line" "$work/zcompdump" >"$work/zdot/.zshrc"
  loaded=$(shell ZDOTDIR="$work/zdot" zsh -ic 'print -r -- $_comps[tovra]' 2>&1)
  [ "$loaded" = "_tovra" ] || fail "zsh with compinit does not find tovra under ~/.local: $loaded"
  passed=$((passed + 1))
fi
if command -v fish >/dev/null; then
  found=$(shell fish -c 'complete -C "tovra completi"')
  [[ "$found" == completion* ]] || fail "fish does not find tovra under ~/.local: $found"
  # Under another prefix, the README's line in config.fish.
  cmake --install "$build" --prefix "$work/opt" >/dev/null
  line=$(grep -F 'set -p fish_complete_path /usr/local/share/fish/vendor_completions.d' "$source/README.md") ||
    fail "the README does not say how fish finds the script under /usr/local"
  found=$(shell fish -c "${line//\/usr\/local/$work/opt}; complete -C 'tovra completi'")
  [[ "$found" == completion* ]] || fail "fish does not find tovra under another prefix: $found"
  passed=$((passed + 1))
fi
echo "install tree: $passed passed, 0 failed"
