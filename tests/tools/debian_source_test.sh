#!/usr/bin/env bash
# tools/debian-source.sh --sources on a made-up apt configuration: Debian's entries of both
# formats become deb-src entries with their URIs, suites, components and keyring; disabled
# files and stanzas, other keyrings and other releases' entries are left out.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/tools/debian-source.sh"
etc=$(mktemp -d)
trap 'rm -rf "$etc"' EXIT
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
mkdir -p "$etc/apt.conf.d" "$etc/sources.list.d"
echo "Dir::Etc \"$etc/\";" >"$etc/apt.conf"

cat >"$etc/sources.list" <<LIST
# deb file:/srv/commented/debian $codename main
deb [arch=amd64 signed-by=$keyring] file:/srv/mirror/debian $codename main contrib
deb file:/srv/mirror/debian $codename-updates main # a comment
deb file:/srv/other/repo stable main
LIST
cat >"$etc/sources.list.d/local.sources" <<SOURCES
Types: deb
URIs: file:/srv/proxy/debian-security
Suites: $codename-security
Components: main
# a comment inside the stanza
Signed-By: $keyring

Types: deb
URIs: file:/srv/proxy/debian
Suites: $codename-backports
Components: main
Enabled: no

Types: deb
URIs: file:/srv/vendor/apt
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/vendor.gpg

Types: deb
URIs: file:/srv/embedded/apt
Suites: $codename
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBF0000000
 -----END PGP PUBLIC KEY BLOCK-----
SOURCES
cat >"$etc/sources.list.d/vendor.sources.disabled" <<SOURCES
Types: deb
URIs: file:/srv/disabled/debian
Suites: $codename
Components: main
SOURCES

expected="Types: deb-src
URIs: file:/srv/mirror/debian
Suites: $codename
Components: main contrib
Signed-By: $keyring

Types: deb-src
URIs: file:/srv/mirror/debian
Suites: $codename-updates
Components: main

Types: deb-src
URIs: file:/srv/proxy/debian-security
Suites: $codename-security
Components: main
Signed-By: $keyring"
actual=$(APT_CONFIG="$etc/apt.conf" "$script" --sources)
if [ "$actual" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$actual") || true
    echo "FAIL: derived deb-src entries differ (expected < > actual)"
    exit 1
fi

# No Debian entry at all is an error, not an empty source list.
rm "$etc/sources.list" "$etc/sources.list.d/local.sources"
if APT_CONFIG="$etc/apt.conf" "$script" --sources >/dev/null 2>&1; then
    echo "FAIL: a configuration without Debian entries was accepted"
    exit 1
fi
echo "debian-source: derived entries as expected"
