#!/bin/sh
# The program's start maps only what its first window needs: the transfer library (libcurl and
# its TLS, Kerberos, LDAP and SSH libraries), the audio engine and the browser engine are loaded
# when first used, never through the program's own dependencies.
# Usage: start_libraries_check.sh VELMOR
set -eu
velmor=$1
libraries=$(ldd "$velmor")
status=0
for library in libcurl libmpv libQt6WebEngine libgssapi_krb5 libldap libssh2; do
  if printf '%s\n' "$libraries" | grep -q "$library"; then
    echo "$velmor loads $library at its start:" >&2
    printf '%s\n' "$libraries" | grep "$library" >&2
    status=1
  fi
done
exit "$status"
