#!/bin/sh
# The manual page says what the program does: every option `velmor --help` lists is described in
# its OPTIONS section and no other, and every setting and environment variable the README names
# is described there too, so that a new option or setting cannot land with the page left behind.
# Usage: man_page_check.sh VELMOR MANPAGE README
set -u
velmor=$1
page=$2
readme=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
failures=0
fail() {
  failures=$((failures + 1))
  echo "FAIL $*"
}

env -u DISPLAY -u QT_QPA_PLATFORM "$velmor" --help >"$scratch/help" || fail "velmor --help failed"
version=$(env -u DISPLAY -u QT_QPA_PLATFORM "$velmor" --version)
head -n 1 "$page" | grep -qF "\"$version\"" || fail "the page's heading does not name $version"
# Option lines of the help start with two spaces and a dash; one line may name -h, -?, --help.
grep -E '^  -' "$scratch/help" | grep -oE -- '--[a-z][a-z-]*' | sort -u >"$scratch/help-options"
# In the page, options are written \-\-name; the OPTIONS section runs to the next .SH.
sed -n '/^\.SH OPTIONS/,/^\.SH [A-Z]/p' "$page" | grep -E '^\.B' |
  grep -oE '\\-\\-[a-z][a-z\\-]*' | sed 's/\\//g' | sort -u >"$scratch/page-options"
[ -s "$scratch/help-options" ] || fail "no options found in velmor --help"
for option in $(comm -23 "$scratch/help-options" "$scratch/page-options"); do
  fail "$option is in velmor --help but not in the page's OPTIONS"
done
for option in $(comm -13 "$scratch/help-options" "$scratch/page-options"); do
  fail "$option is in the page's OPTIONS but not in velmor --help"
done

# The README's settings table (first column, in backquotes) and the environment variables it
# names.
# shellcheck disable=SC2016 # backquotes of Markdown, not a command
sed -n '/^## Settings/,/^## /p' "$readme" | grep -oE '^\| `[A-Za-z]+`' | tr -d '|` ' >"$scratch/settings"
grep -oE 'VELMOR_[A-Z_]+' "$readme" | sort -u >"$scratch/variables"
[ -s "$scratch/settings" ] || fail "no settings table found in the README"
while IFS= read -r setting; do
  sed -n '/^\.SH SETTINGS/,/^\.SH [A-Z]/p' "$page" | grep -qE "^\.B $setting\$" ||
    fail "setting $setting is in the README but not in the page's SETTINGS"
done <"$scratch/settings"
while IFS= read -r variable; do
  sed -n '/^\.SH ENVIRONMENT/,/^\.SH [A-Z]/p' "$page" | grep -qE "^\.BR? .*\\b$variable\\b" ||
    fail "$variable is in the README but not in the page's ENVIRONMENT"
done <"$scratch/variables"
# The page is well-formed roff.
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff: $warnings"
fi
[ "$failures" -eq 0 ] && echo "the manual page matches velmor --help and the README"
[ "$failures" -eq 0 ]
