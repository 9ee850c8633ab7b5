#!/usr/bin/env bash
# ansible-test sanity over the collection of the source tree, offline: the
# tests whose tools Debian packages (validate-modules, pep8, pylint, yamllint
# where installed), each in a virtual environment that ansible-test would make
# with pip from the network, made here instead on Debian's own packages. Then
# ansible-lint over the README's playbooks. Exit status 77 when ansible-test is
# not installed.
set -euo pipefail
source="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../ansible/tirv/cont" && pwd)"
readme="$source/../../README.md"
command -v ansible-test >/dev/null || { echo "skipped: ansible-test is not installed (ansible-core)"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" ANSIBLE_HOME="$work/home/.ansible" ANSIBLE_LOCAL_TEMP="$work/tmp" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$work/tmp" "$work/ansible_collections/tirv"
# ansible-test works on a collection in a folder ending in ansible_collections/NAMESPACE/NAME.
cp -r "$source" "$work/ansible_collections/tirv/cont"
find "$work/ansible_collections" -name __pycache__ -prune -exec rm -rf {} +
cd "$work/ansible_collections/tirv/cont"
python="$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')"

tests=(validate-modules)
/usr/bin/python3 -c 'import pycodestyle' 2>/dev/null && tests+=(pep8) || echo "pep8 not run: pycodestyle is not installed"
/usr/bin/python3 -c 'import pylint' 2>/dev/null && tests+=(pylint) || echo "pylint not run: pylint is not installed"
status=0
for test in "${tests[@]}"; do
  for _ in 1 2; do
    out="$(ansible-test sanity --python "$python" --color no --test "$test" 2>&1)" && break
    # The virtual environment it wanted: made on the system's packages, marked as made.
    venv="$(sed -n 's|.*Python [0-9.]* at "\(.*\)/bin/python" does not have pip available.*|\1|p' <<<"$out")"
    [[ -n "$venv" ]] || break
    rm -rf "$venv"
    /usr/bin/python3 -m venv --system-site-packages --without-pip "$venv"
    echo '[]' >"$venv/meta.install.json"
    echo 'null' >"$venv/meta.yaml.json"
    touch "$venv/marker.txt"
  done
  if grep -q 'FATAL\|ERROR' <<<"$out"; then
    echo "$out"
    echo "ansible-test sanity --test $test failed"
    status=1
  else
    echo "ansible-test sanity --test $test passed"
  fi
done

if command -v ansible-lint >/dev/null; then
  # The README's playbooks, each as a file of its own.
  mkdir -p "$work/lint"
  awk -v dir="$work/lint" '/^```yaml$/ {name=""; inside=1; next} /^```$/ {inside=0; next}
    inside && name == "" && /^# [a-z_]+\.yml$/ {name=substr($0, 3); next}
    inside && name != "" && name !~ /^sites/ {print > (dir "/" name)}' "$readme"
  ls "$work/lint"/*.yml >/dev/null
  # ansible-lint (its ansible-compat, on ansible-core 2.14) finds collections in the folder above the one its
  # ANSIBLE_COLLECTIONS_PATH names: give it the ansible_collections folder itself. --strict fails on the
  # options check (args[module], a warning by default) too.
  lint() { (cd "$work/lint" && ANSIBLE_COLLECTIONS_PATH="$work/ansible_collections" \
              ansible-lint --offline --nocolor --strict -p "$@" 2>&1); }
  playbooks=("$work/lint"/*.yml)
  if out="$(lint "${playbooks[@]}")" && ! grep -q 'Unable to load module\|Unable to resolve FQCN' <<<"$out"; then
    echo "ansible-lint passed on the README's playbooks, their options checked against the collection"
  else
    echo "$out"
    echo "ansible-lint failed on the README's playbooks, or did not load the collection's modules"
    status=1
  fi
  # A misspelled option fails it.
  first="$(grep -l 'controller_ip:' "${playbooks[@]}" | head -1)"
  [[ -n "$first" ]] || { echo "no playbook of the README sets controller_ip to misspell"; status=1; }
  sed 's/controller_ip:/controler_ip:/' "$first" >"$work/lint/misspelled.yml"
  if out="$(lint misspelled.yml)" || ! grep -q 'args\[module\].*controler_ip' <<<"$out"; then
    echo "$out"
    echo "ansible-lint passed a misspelled option (controler_ip)"
    status=1
  else
    echo "ansible-lint fails a misspelled option"
  fi
else
  echo "ansible-lint not run: it is not installed"
fi
exit $status
