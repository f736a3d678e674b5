#!/usr/bin/env bash
# Sourced by test.sh, play.sh and .ci/run: the Debian packages brindlex needs, and
# brindlex_install_deps, which installs those of them that are missing (as root, or through
# sudo), or says which to install.

# Building and playing: the compiler, the libraries and the menu bar's Japanese font.
BRINDLEX_BUILD_PACKAGES="build-essential cmake pkg-config libogg-dev libtheora-dev libvorbis-dev
  libsdl2-dev libsdl2-ttf-dev libfontconfig-dev libx11-dev libxext-dev fonts-ipafont-gothic"
# Playing with no display: a virtual X server and the script that drives it.
# shellcheck disable=SC2034  # for play.sh
BRINDLEX_HEADLESS_PACKAGES="xvfb python3 libx11-6"
# The tests, benchmarks, fuzzer and the Windows builds with their Wine runs (the 32-bit exe
# needs wine32 from the i386 architecture; the window manager lets the tests close windows;
# ffmpeg is the colour conversion's reference; libyuv the converter benchmark's; clang-tidy,
# clang-format and shellcheck the static checks; weston, nested in Xvfb, a Wayland desktop, with
# libdecor's plugin for the window's close box; dbus and Python's D-Bus and GLib bindings a
# private session bus with a stand-in screen-saver service).
BRINDLEX_TEST_PACKAGES="libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb
  xdotool g++-mingw-w64-x86-64 g++-mingw-w64-i686 xz-utils wine wine64 wine32:i386
  openbox wmctrl locales python3 libx11-6 libxext-dev ffmpeg libyuv-dev clang-tidy clang-format shellcheck
  weston libdecor-0-plugin-1-cairo dbus python3-dbus python3-gi"
BRINDLEX_PACKAGES="$BRINDLEX_BUILD_PACKAGES $BRINDLEX_TEST_PACKAGES"
# Only the benchmark scripts, which install them: the players they compare against (ffplay,
# mpv, and GStreamer's playbin with its Ogg, Theora and X11 elements).
# shellcheck disable=SC2034  # for the benchmark scripts
BRINDLEX_BENCH_PACKAGES="ffmpeg mpv gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-x"

# Runs an apt-get command, waiting while another install holds the package manager's lock.
brindlex_apt_get() {
    local log status deadline=$((SECONDS + 1800))
    log=$(mktemp)
    while true; do
        status=0
        apt-get -o DPkg::Lock::Timeout=60 "$@" 2>"$log" || status=$?
        cat "$log" >&2
        if [ "$status" -eq 0 ] || [ "$SECONDS" -ge "$deadline" ] ||
            ! grep -qiE "could not get lock|unable to (acquire|lock)" "$log"; then
            rm -f "$log"
            return "$status"
        fi
        echo "apt-get: another install holds the package manager's lock; waiting" >&2
        sleep 10
    done
}

# Adds to dpkg the foreign architectures (as in wine32:i386) that these packages name, so that
# the next apt-get update lists them. Run as root.
brindlex_add_architectures() {
    local package arch
    for package in "$@"; do
        [[ $package == *:* ]] || continue
        arch=${package##*:}
        [ "$arch" = "$(dpkg --print-architecture)" ] && continue
        dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
    done
}

# brindlex_install_deps [PACKAGE...]: the packages given, or all of BRINDLEX_PACKAGES.
brindlex_install_deps() {
    local wanted=("$@") missing=()
    # shellcheck disable=SC2206
    [ ${#wanted[@]} -eq 0 ] && wanted=($BRINDLEX_PACKAGES)
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null; then
            # The function runs as root under sudo, with the lists it needs.
            sudo bash -c "$(declare -f brindlex_apt_get brindlex_add_architectures); \
                brindlex_add_architectures ${missing[*]} && brindlex_apt_get update -qq && \
                DEBIAN_FRONTEND=noninteractive brindlex_apt_get install -y -qq ${missing[*]}"
            return
        fi
        echo "Please install as root: apt-get install -y ${missing[*]}" >&2
        return 1
    fi
    brindlex_add_architectures "${missing[@]}" && brindlex_apt_get update -qq &&
        DEBIAN_FRONTEND=noninteractive brindlex_apt_get install -y -qq "${missing[@]}"
}
