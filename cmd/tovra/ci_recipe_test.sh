#!/usr/bin/env bash
# The README's CI workflow: each "Check the tovra folder" step, run as the
# runner runs a step (bash -eo pipefail) at the root of a copy of the example
# repository, then of a broken copy and of a repository without a tovra
# folder. The report is written every time; the step fails on errors.
# Usage: ci_recipe_test.sh BUILD_FOLDER (run from the repository's root)
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mapfile -t steps < <(awk '/^```yaml$/ { inside = 1; next } /^```$/ { inside = 0 }
  inside && /- name: Check the tovra folder/ { check = 1; next }
  inside && check && /^ *run: / { sub(/^ *run: /, ""); print; check = 0 }' "$source/README.md")
[ ${#steps[@]} -eq 2 ] || fail "the README's workflow has ${#steps[@]} check steps, not 2"

step() {  # step FOLDER COMMAND: runs it as the runner would; prints its status
  (cd "$1" && env PATH="$build:/usr/bin:/bin" bash --noprofile --norc -eo pipefail -c "$2" >"$1/out" 2>"$1/err") &&
    echo 0 || echo $?
}

cp -r "$source/examples/shop" "$work/good"
cp -r "$source/examples/shop" "$work/broken"
printf 'version: 1\nservices:\n  api: {port: 70000}\n' >"$work/broken/tovra/tovra.yaml"
mkdir "$work/none"

passed=0
for command in "${steps[@]}"; do
  for repo in good broken none; do
    status=$(step "$work/$repo" "$command")
    case $repo in
      good) [ "$status" = 0 ] || fail "$command on the example: status $status: $(cat "$work/$repo/err")" ;;
      *) [ "$status" = 1 ] || fail "$command on $repo: status $status, not 1" ;;
    esac
    if [[ $command == *sarif* ]]; then
      python3 - "$work/$repo/tovra.sarif" "$repo" <<'PY' || fail "$command on $repo: the log"
import json, sys
log = json.load(open(sys.argv[1]))
results = log["runs"][0]["results"]
want = {"good": 0, "broken": 1, "none": 1}[sys.argv[2]]
errors = [r for r in results if r["level"] == "error"]
assert len(errors) >= want and (want or not errors), results
for r in results:
    uri = r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]
    assert uri in ("tovra/tovra.yaml", "tovra/tovra.env"), uri
PY
    else
      out=$(cat "$work/$repo/out")
      case $repo in
        good) ! grep -q '^::error' <<<"$out" || fail "annotations on the example: $out" ;;
        *) grep -q '^::error file=tovra/tovra.yaml' <<<"$out" || fail "no error annotation on $repo: $out" ;;
      esac
    fi
    passed=$((passed + 1))
  done
done
echo "the README's CI workflow: $passed passed, 0 failed"
