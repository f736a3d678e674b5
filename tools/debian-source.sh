#!/usr/bin/env bash
# tools/debian-source.sh DEST PACKAGE...
# tools/debian-source.sh --sources     prints the deb-src entries it would use
# Downloads the Debian source packages named (.dsc, orig and debian tarballs) into DEST and
# prints the path of each orig tarball, one a line, in the order given. Packages already in
# DEST are not fetched again.
#
# The deb-src entries are derived from this machine's own apt configuration: every enabled
# Debian entry of /etc/apt/sources.list, sources.list.d/*.list and sources.list.d/*.sources,
# with its URIs, suites, components and keyring. So it works behind whatever mirror or proxy
# the machine uses. apt runs with a private source list, package lists and cache under
# DEST/apt: the system's sources, lists and locks are not touched.
set -euo pipefail

derive_sources() {  # deb822 deb-src stanzas on stdout
    local apt_etc
    apt_etc=$(apt-config shell etc Dir::Etc/d | sed -n "s/^etc='\\(.*\\)'$/\\1/p")
    python3 - "${apt_etc:-/etc/apt/}" <<'EOF'
import glob, os, sys

etc = sys.argv[1]
codename = ""
for line in open("/etc/os-release", encoding="utf-8"):
    if line.startswith("VERSION_CODENAME="):
        codename = line.split("=", 1)[1].strip().strip('"')

def one_line_entries(path):
    for raw in open(path, encoding="utf-8"):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        kind, words = words[0], words[1:]
        options = {}
        if words and words[0].startswith("["):
            text = line[line.index("[") + 1:line.index("]")]
            words = line[line.index("]") + 1:].split()
            for option in text.split():
                key, _, value = option.partition("=")
                options[key.lower()] = value
        if len(words) >= 2:
            yield {"types": [kind], "uris": [words[0]], "suites": [words[1]],
                   "components": words[2:], "signed-by": options.get("signed-by", ""),
                   "trusted": options.get("trusted", ""), "enabled": "yes"}

def deb822_entries(path):
    stanza, key = {}, None
    lines = open(path, encoding="utf-8").read().splitlines() + [""]
    for line in lines:
        if line.startswith("#"):
            continue
        if not line.strip():
            if stanza:
                yield {"types": stanza.get("types", "").split(),
                       "uris": stanza.get("uris", "").split(),
                       "suites": stanza.get("suites", "").split(),
                       "components": stanza.get("components", "").split(),
                       "signed-by": stanza.get("signed-by", "").strip("\n"),
                       "trusted": stanza.get("trusted", "").strip(),
                       "enabled": stanza.get("enabled", "yes").strip().lower()}
            stanza, key = {}, None
        elif line[0] in " \t" and key:
            stanza[key] += "\n" + line
        else:
            key, _, value = line.partition(":")
            key = key.strip().lower()
            stanza[key] = value.strip()

def is_debian(entry):
    # Debian's own keyrings, or, for an entry that names none, one of this release's suites.
    keyring = entry["signed-by"]
    if keyring:
        return all(os.path.basename(path).startswith("debian-archive-")
                   for path in keyring.split())
    return bool(codename) and all(suite == codename or suite.startswith(codename + "-")
                                  for suite in entry["suites"])

entries = []
main_list = os.path.join(etc, "sources.list")
if os.path.isfile(main_list):
    entries += one_line_entries(main_list)
for path in sorted(glob.glob(os.path.join(etc, "sources.list.d", "*.list"))):
    entries += one_line_entries(path)
for path in sorted(glob.glob(os.path.join(etc, "sources.list.d", "*.sources"))):
    entries += deb822_entries(path)

stanzas, seen = [], set()
for entry in entries:
    if entry["enabled"] == "no" or not entry["uris"] or not entry["suites"]:
        continue
    if not set(entry["types"]) & {"deb", "deb-src"} or not is_debian(entry):
        continue
    identity = (tuple(entry["uris"]), tuple(entry["suites"]), tuple(entry["components"]))
    if identity in seen:
        continue
    seen.add(identity)
    fields = ["Types: deb-src", "URIs: " + " ".join(entry["uris"]),
              "Suites: " + " ".join(entry["suites"])]
    if entry["components"]:
        fields.append("Components: " + " ".join(entry["components"]))
    if entry["signed-by"]:
        fields.append("Signed-By: " + entry["signed-by"])
    if entry["trusted"]:
        fields.append("Trusted: " + entry["trusted"])
    stanzas.append("\n".join(fields))
if not stanzas:
    sys.exit("no enabled Debian entry in " + etc + "sources.list or sources.list.d/")
print("\n\n".join(stanzas))
EOF
}

if [ "${1:-}" = "--sources" ] && [ $# -eq 1 ]; then
    derive_sources
    exit
fi
if [ $# -lt 2 ]; then
    echo "usage: $0 DEST PACKAGE... | $0 --sources" >&2
    exit 2
fi
dest=$1
shift
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)

orig_tarball() {  # package: the newest orig tarball of it in DEST, or nothing
    local found=("$dest/$1"_*.orig.tar.*)
    [ -e "${found[0]}" ] && printf '%s\n' "${found[@]}" | sort -V | tail -n 1
    return 0
}

missing=()
for package in "$@"; do
    [ -n "$(orig_tarball "$package")" ] || missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
    apt_dir="$dest/apt"
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache"
    derive_sources >"$apt_dir/sources.list.d/debian-src.sources"
    apt_options=(-o Dir::Etc::SourceList=/dev/null
        -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
        -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
        -o Debug::NoDropPrivs=1 -o APT::Sandbox::User=root)
    apt-get "${apt_options[@]}" -qq update >&2
    (cd "$dest" && apt-get "${apt_options[@]}" -qq source --download-only "${missing[@]}" >&2)
fi

for package in "$@"; do
    tarball=$(orig_tarball "$package")
    if [ -z "$tarball" ]; then
        echo "$0: no orig tarball of $package in $dest" >&2
        exit 1
    fi
    echo "$tarball"
done
