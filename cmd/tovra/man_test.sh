#!/usr/bin/env bash
# The manual pages render without a warning and say what --help says.
# Usage: man_test.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
pages="$build/docs/man/man1"
fail() { echo "FAIL: $*" >&2; exit 1; }
render() { MANWIDTH=80 man --warnings -E UTF-8 -l "$1"; }

count=0
for page in "$pages"/*.1; do
  warnings=$(render "$page" 2>&1 >/dev/null) || fail "$page does not render"
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  count=$((count + 1))
done
# One page per command: the root, every command and every subcommand.
[ "$count" -ge 25 ] || fail "only $count pages"

up=$(render "$pages/tovra-up.1" 2>/dev/null)
for text in "tovra-up - Create (or update) your environment for the current branch" "SYNOPSIS" \
            "--ttl" "(default 5m0s)" "EXAMPLES" "tovra up --set payments-api=registry.example.com/shop/payments-api:pr-42" \
            "GLOBAL OPTIONS" "--workspace" "SEE ALSO"; do
  grep -qF -- "$text" <<<"$up" || fail "tovra-up(1) lacks: $text"
done
root=$(render "$pages/tovra.1" 2>/dev/null)
for text in "COMMANDS" "secret" "validate" "tovra-secret(1)" "-v, --version" "-h, --help"; do
  grep -qF -- "$text" <<<"$root" || fail "tovra(1) lacks: $text"
done
grep -qF -- "tovra secret set" <(render "$pages/tovra-secret-set.1" 2>/dev/null) || fail "tovra-secret-set(1) lacks its synopsis"
grep -qF -- "-h, --help" <<<"$up" || fail "tovra-up(1) lacks -h, --help"
grep -qF -- "--version" <<<"$up" && fail "tovra-up(1) lists --version, which only the root takes"

# A stricter reader, when installed (scripts/setup --tests installs it): not one warning.
if command -v mandoc >/dev/null; then
  lint=$(mandoc -T lint -W warning "$pages"/*.1 2>&1 || true)
  [ -z "$lint" ] || fail "mandoc -T lint: $lint"
  count=$((count + 1))
fi
echo "manual pages: $count passed, 0 failed"
