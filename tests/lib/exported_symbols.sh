#!/bin/sh
# The shared library exports exactly the functions its installed headers declare: no internal
# symbol leaves it, and no declared function is missing. Prints both differences and fails on
# either.
# Usage: exported_symbols.sh LIBRARY HEADER...
set -eu
library=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every dynamic symbol the library defines with global binding, of any kind (a data symbol is a
# difference too). Local ones, such as the section bounds coverage instrumentation adds, bind to
# nothing outside.
nm -D --defined-only --format=posix "$library" | awk '$2 ~ /^[A-Ziu]$/ { print $1 }' |
    sed 's/@.*//' | sort -u >"$work/exported"

# Every function the headers declare: comments and preprocessor lines removed, the bodies of
# records and enumerations dropped, then each declaration that is no typedef and has a
# parameter list names the function before its first "(".
cat "$@" | awk '
    { text = text $0 "\n" }
    END {
        while ((start = index(text, "/*")) > 0) {
            rest = substr(text, start + 2)
            stop = index(rest, "*/")
            text = substr(text, 1, start - 1) " " (stop ? substr(rest, stop + 2) : "")
        }
        n = split(text, lines, "\n")
        text = ""
        for (i = 1; i <= n; ++i) {
            line = lines[i]
            sub(/\/\/.*/, "", line)
            if (line ~ /^[ \t]*#/) {
                while (line ~ /\\$/ && i < n) line = lines[++i]
                continue
            }
            if (line ~ /^[ \t]*extern "C"[ \t]*\{[ \t]*$/ || line ~ /^[ \t]*\}[ \t]*$/) continue
            text = text " " line
        }
        while (gsub(/\{[^{}]*\}/, " ", text)) {}
        n = split(text, statements, ";")
        for (i = 1; i <= n; ++i) {
            statement = statements[i]
            if (statement ~ /^[ \t]*typedef[ \t]/ || index(statement, "(") == 0) continue
            head = substr(statement, 1, index(statement, "(") - 1)
            if (match(head, /[A-Za-z_][A-Za-z0-9_]*[ \t]*$/)) {
                name = substr(head, RSTART, RLENGTH)
                gsub(/[ \t]/, "", name)
                print name
            }
        }
    }' | sort -u >"$work/declared"

if ! [ -s "$work/declared" ]; then
    echo "no function declarations found in: $*" >&2
    exit 1
fi
status=0
if comm -23 "$work/exported" "$work/declared" | grep . >"$work/extra"; then
    echo "exported but declared in no installed header:" >&2
    sed 's/^/  /' "$work/extra" >&2
    status=1
fi
if comm -13 "$work/exported" "$work/declared" | grep . >"$work/missing"; then
    echo "declared in an installed header but not exported:" >&2
    sed 's/^/  /' "$work/missing" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "$(wc -l <"$work/declared") functions declared, the same exported"
exit "$status"
