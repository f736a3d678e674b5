# Sourced by test.sh and play.sh: installs the Debian packages brindlex needs
# when some are missing (as root, or through sudo), or says which to install.
BRINDLEX_PACKAGES="build-essential cmake pkg-config libogg-dev libtheora-dev libvorbis-dev
  libsdl2-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb x11-apps xdotool
  imagemagick g++-mingw-w64-x86-64 xz-utils wine wine64 python3 libx11-6
  time"

brindlex_install_deps() {
    local missing=()
    for package in $BRINDLEX_PACKAGES; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null; then
            sudo="sudo"
        else
            echo "Please install as root: apt-get install -y ${missing[*]}" >&2
            return 1
        fi
    fi
    $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}
