#!/usr/bin/env bash
# cmake --install of the build into a scratch prefix: the programs, the help
# pages, the desktop entry and the icon land where a desktop looks for them.
set -uo pipefail
build=${1:?usage: install_test.sh BUILD_DIR}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0

if ! cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  echo "FAIL: cmake --install: $(cat "$prefix.log")" >&2
  rm -f "$prefix.log"
  exit 1
fi
rm -f "$prefix.log"
for file in bin/tolmira bin/tolmira-cli share/applications/tolmira.desktop \
  share/icons/hicolor/scalable/apps/tolmira.svg share/doc/tolmira/help/index.html \
  share/man/man1/tolmira-cli.1; do
  [[ -s "$prefix/$file" ]] || { echo "FAIL: $file not installed" >&2; failures=$((failures + 1)); }
done
for program in bin/tolmira bin/tolmira-cli; do
  [[ -x "$prefix/$program" ]] || { echo "FAIL: $program is not executable" >&2; failures=$((failures + 1)); }
done
grep -qx "Exec=tolmira" "$prefix/share/applications/tolmira.desktop" ||
  { echo "FAIL: the desktop entry does not start tolmira" >&2; failures=$((failures + 1)); }
# Every page the help links to is installed.
for link in $(grep -ho 'href="[a-z]*\.\(html\|css\)' "$prefix"/share/doc/tolmira/help/*.html | sort -u | cut -d'"' -f2); do
  [[ -f "$prefix/share/doc/tolmira/help/$link" ]] || { echo "FAIL: help page $link missing" >&2; failures=$((failures + 1)); }
done
# The manual page reads without a complaint and names every command.
if warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/tolmira-cli.1" 2>&1 >/dev/null) &&
  [[ -z $warnings ]]; then
  for command in $("$prefix/bin/tolmira-cli" --help | sed -n 's/^  \([a-z0-9]*\) .*/\1/p'); do
    grep -q "^\.B.* $command\|^\.B $command" "$prefix/share/man/man1/tolmira-cli.1" ||
      { echo "FAIL: the manual page does not describe $command" >&2; failures=$((failures + 1)); }
  done
else
  echo "FAIL: man: $warnings" >&2
  failures=$((failures + 1))
fi
echo "install: $failures failures"
[[ $failures -eq 0 ]]
