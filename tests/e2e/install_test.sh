#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a sysop gets:
# the program, which runs, and its manual page, which renders; and the
# stripped program of the install that docs/building.md gives.
set -euo pipefail
build_dir="$1"
# A cross build's program runs under its emulator (VEXTINT_EMULATOR).
read -ra emulator <<<"${VEXTINT_EMULATOR:-}"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/vextint-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/vextint" ] || { echo "no bin/vextint"; exit 1; }
page="$prefix/share/man/man1/vextint.1.gz"
[ -f "$page" ] || { echo "no share/man/man1/vextint.1.gz"; exit 1; }

version="$("${emulator[@]}" "$prefix/bin/vextint" --version)"
[ "$version" = "VEXTINT 1.0 (17 July 93) for V.E.X. v2.6e" ] || { echo "--version: $version"; exit 1; }

rendered="$(MANWIDTH=80 man -l "$page" 2>&1)"
for heading in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES "EXIT STATUS" EXAMPLES BUGS "SEE ALSO"; do
  grep -q "^$heading" <<<"$rendered" || { echo "the page renders without $heading:"; echo "$rendered"; exit 1; }
done
grep -q "VEXTINT_DRIVE_" <<<"$rendered" || { echo "the page does not name the drive settings"; exit 1; }
if warnings="$(zcat "$page" | groff -man -ww -z 2>&1)" && [ -n "$warnings" ]; then
  echo "groff warns: $warnings"
  exit 1
fi
# --strip installs the program as the package has it, without the
# debugging information of the build.
stripped="$prefix/stripped"
cmake --install "$build_dir" --strip --prefix "$stripped" >/dev/null
if readelf -S "$stripped/bin/vextint" | grep -q '\.debug_'; then echo "--strip leaves debugging information"; exit 1; fi
version="$("${emulator[@]}" "$stripped/bin/vextint" --version)"
[ "$version" = "VEXTINT 1.0 (17 July 93) for V.E.X. v2.6e" ] || { echo "stripped --version: $version"; exit 1; }
echo "installed and rendered"
