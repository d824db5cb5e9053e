#!/usr/bin/env bash
# Installs the build into a temporary root and checks the result as a user
# and a developer meet it: the files in their places, the desktop entry and
# the AppStream metainfo through their validators, the software centres'
# catalogue composed from the tree, the installed program run from a folder
# it cannot write (it finds the game in a Wine prefix, keeps its settings
# under XDG_CONFIG_HOME, and its window's class is the desktop file's name),
# gearloft-cli on the same levels.cfg and stored game, and a client program
# built against the installed library with find_package(Tessera) and
# pkg-config.
#
# Usage: install_test.sh <build folder> <source folder> [<packages folder>]
# With a packages folder (scripts/package's build/packages) the Debian
# packages are unpacked into the root instead of `cmake --install`, and the
# checks that need Xvfb and appstreamcli compose are required rather than
# skipped when those are missing.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
packages=${3:+$(realpath "$3")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
root="$work/root"
usr="$root/usr"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

skip() {
    if [ -n "$packages" ]; then
        fail "$* (required for the packages)"
    else
        echo "SKIP: $*"
    fi
}

echo "== install"
if [ -n "$packages" ]; then
    shopt -s nullglob
    debs=("$packages"/*.deb)
    shopt -u nullglob
    [ ${#debs[@]} -gt 0 ] || { echo "no packages in $packages" >&2; exit 1; }
    for deb in "${debs[@]}"; do
        case $deb in *-dbgsym_*) continue ;; esac
        dpkg-deb -x "$deb" "$root"
    done
else
    DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log"
fi
libdir=$(dirname "$(find "$usr" -name 'libtessera.so.1' | head -n1)")
icons=share/icons/hicolor
for file in bin/gearloft bin/gearloft-cli bin/tessera include/tessera.h \
    share/gearloft/gearloft.html \
    share/applications/org.gearloft.Gearloft.desktop \
    share/metainfo/org.gearloft.Gearloft.metainfo.xml \
    $icons/scalable/apps/org.gearloft.Gearloft.svg \
    share/bash-completion/completions/tessera share/bash-completion/completions/gearloft-cli \
    share/zsh/vendor-completions/_tessera share/zsh/vendor-completions/_gearloft-cli \
    share/fish/vendor_completions.d/tessera.fish \
    share/fish/vendor_completions.d/gearloft-cli.fish; do
    [ -f "$usr/$file" ] || fail "missing $file"
done
for size in 16 24 32 48 64 128 256; do
    png="$usr/$icons/${size}x${size}/apps/org.gearloft.Gearloft.png"
    if ! [ -f "$png" ]; then
        fail "missing the ${size}px icon"
    elif ! file "$png" | grep -q "PNG image data, $size x $size,"; then
        fail "the ${size}px icon is $(file -b "$png")"
    fi
done
# Programs must not need /usr/share/doc, which minimal images leave out.
if [ -d "$usr/share/doc/gearloft" ] && [ -n "$(find "$usr/share/doc/gearloft" -name '*.html')" ]; then
    fail "the help file is in /usr/share/doc"
fi
skins="$libdir/gearloft/skins"
[ -d "$skins" ] || fail "missing the skins folder $skins"
for skin in workshop console; do
    [ -f "$skins/$skin.skn" ] && [ -f "$skins/$skin.so" ] || fail "missing the skin $skin in $skins"
done
[ "$(readlink "$libdir/libtessera.so")" = libtessera.so.1 ] || fail "libtessera.so is no link to libtessera.so.1"
[ "$(readlink "$libdir/libtessera.so.1")" = libtessera.so.1.4.0 ] || fail "libtessera.so.1 is no link to libtessera.so.1.4.0"
[ -f "$libdir/cmake/Tessera/TesseraConfig.cmake" ] || fail "missing the CMake package"
[ -f "$libdir/pkgconfig/tessera.pc" ] || fail "missing tessera.pc"
dynamic=$(readelf -d "$usr/bin/gearloft")
if grep -qE 'RPATH|RUNPATH' <<<"$dynamic"; then
    fail "the installed program carries a library search path"
fi

echo "== validators"
desktop-file-validate "$usr/share/applications/org.gearloft.Gearloft.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/org.gearloft.Gearloft.metainfo.xml" || fail "appstreamcli validate"

echo "== shell completion"
if [ -f /usr/share/bash-completion/bash_completion ]; then
    # The installed bash completions, on a few command lines: words before
    # the arrow, what the last one completes to after it.
    completions=$(bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1/tessera"
        source "$1/gearloft-cli"
        complete_line() {
            local fn=$1
            shift
            COMP_WORDS=("$@")
            COMP_CWORD=$(($# - 1))
            COMP_LINE="$*"
            COMP_POINT=${#COMP_LINE}
            COMPREPLY=()
            "$fn"
            echo "$* -> ${COMPREPLY[*]}"
        }
        complete_line _tessera tessera dec
        complete_line _tessera tessera decompress x --f
        complete_line _gearloft_cli gearloft-cli --game /tmp l
        complete_line _gearloft_cli gearloft-cli set 0 --pis
        complete_line _gearloft_cli gearloft-cli set 0 --pistol ""
    ' bash "$usr/share/bash-completion/completions" 2>&1)
    for expected in "tessera dec -> decompress" "tessera decompress x --f -> --force" \
        "gearloft-cli --game /tmp l -> list" "gearloft-cli set 0 --pis -> --pistol" \
        "gearloft-cli set 0 --pistol  -> on off"; do
        grep -qxF "$expected" <<<"$completions" || fail "bash completion: expected '$expected' in: $completions"
    done
else
    echo "SKIP: bash-completion is not installed"
fi

echo "== the software centres' catalogue"
if appstreamcli compose --help >/dev/null 2>&1; then
    catalogue="$work/catalogue"
    appstreamcli compose --no-net --origin gearloft --prefix=/usr --result-root="$catalogue" \
        --hints-dir="$catalogue/hints" "$root" >"$work/compose.log" 2>&1 || true
    xml=$(find "$catalogue" -name 'gearloft.xml*' | head -n1)
    if [ -z "$xml" ] || ! zcat -f "$xml" | grep -q '<id>org.gearloft.Gearloft</id>'; then
        cat "$work/compose.log" >&2
        fail "appstreamcli compose left Gearloft out of the catalogue"
    else
        zcat -f "$xml" | grep -q '<icon type="cached"' || fail "the catalogue has no icon for Gearloft"
    fi
    # The hints file first defines every tag with its severity, then lists
    # the tags raised for this tree: none of those may be an error.
    hints="$catalogue/hints/gearloft.hints.yaml"
    errors=$(awk '/^- Tag: / { tag = $3 } /^  Severity: error/ { print tag }' "$hints")
    raised=$(sed -n '/^- Unit:/,$p' "$hints" | awk '/ tag: / { print $NF }')
    for tag in $raised; do
        if grep -qx "$tag" <<<"$errors"; then
            fail "appstreamcli compose: $tag"
        fi
    done
else
    skip "appstreamcli compose is not installed (package appstream-compose)"
fi

echo "== the installed program, from a read-only folder"
# A home with a Wine prefix whose registry names the game on drive C:, in
# other letter case than on disk.
home="$work/home"
prefix="$home/.wine"
mkdir -p "$prefix/drive_c/Games" "$prefix/dosdevices" "$home/config/Gearloft"
ln -s ../drive_c "$prefix/dosdevices/c:"
"$build/bin/make-demo-game" "$prefix/drive_c/Games/Qelmarch" --scale 0.05 >/dev/null
printf '%s\n' 'WINE REGISTRY Version 2' ';; All keys relative to \\Machine' '' '#arch=win64' '' \
    '[Software\\Wow6432Node\\Ombrine\\Qelmarch] 1733812345' '#time=1db4a1f0c2e3d01' \
    '"Path"="C:\\GAMES\\qelmarch"' >"$prefix/system.reg"
# levels.cfg in the settings folder: its one unusable value is reported on
# the debug output when the main dialog reads the file; the renamed row is
# what gearloft-cli must show from the same file.
printf '[Level 0]\nStem=../outside\n[Level 1]\nName=Renamed by the player\nStem=own02\n' \
    >"$home/config/Gearloft/levels.cfg"

# The window system: Xvfb when it is there (the window's class is checked),
# the offscreen platform otherwise.
display=()
xvfb_pid=
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xprop >/dev/null; then
    exec 3>"$work/display"
    Xvfb -displayfd 3 -ac -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 1 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    if [ -s "$work/display" ]; then
        display=(DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb)
    else
        fail "Xvfb did not start"
    fi
else
    skip "Xvfb, xdotool or xprop missing: the window's class is not checked"
fi
[ ${#display[@]} -gt 0 ] || display=(QT_QPA_PLATFORM=offscreen)
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    fi
}
trap 'stop_xvfb; rm -rf "$work"' EXIT

run_as=()
if [ "$(id -u)" -eq 0 ]; then
    # Root writes anywhere; the program runs as an ordinary user, for whom
    # the installed tree (owned by root) is read-only.
    chown -R nobody:nogroup "$home"
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
    chmod -R a-w "$root"
fi
log="$work/gearloft.log"
user_env=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config"
    XDG_DATA_HOME="$home/data")
"${user_env[@]}" "${display[@]}" GEARLOFT_DEBUG=1 \
    "${run_as[@]}" "$usr/bin/gearloft" -nosplash >"$log" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
    grep -q 'levels.cfg:' "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
grep -q 'levels.cfg: \[Level 0\]' "$log" || fail "the main dialog did not read levels.cfg from the settings folder"
if [ -n "$xvfb_pid" ]; then
    # Docks and task switchers tie a window to its launcher by the class:
    # the desktop file's name, and StartupWMClass says the same.
    export "${display[0]}"
    classes=
    for _ in $(seq 1 100); do
        for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
            classes+=$(xprop -id "$window" WM_CLASS 2>/dev/null)$'\n'
        done
        [ -n "$classes" ] && break
        sleep 0.1
    done
    grep -q 'WM_CLASS(STRING) = "gearloft", "org.gearloft.Gearloft"' <<<"$classes" ||
        fail "the window's class is not the desktop file's name: ${classes:-no window}"
    grep -qx 'StartupWMClass=org.gearloft.Gearloft' \
        "$usr/share/applications/org.gearloft.Gearloft.desktop" || fail "no StartupWMClass"
    unset DISPLAY
fi
# The session ends: the program closes its window and writes its settings.
kill -TERM "$pid" 2>/dev/null || true
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
settings="$home/config/Gearloft/gearloft.cfg"
grep -q '^Last Level=0' "$settings" 2>/dev/null || fail "no settings written to $settings"
store="$home/config/Gearloft/HKEY_LOCAL_MACHINE.ini"
grep -qx "Path=$prefix/drive_c/Games/Qelmarch" "$store" 2>/dev/null || fail "the game's folder was not remembered"
grep -qx "WinePrefix=$prefix" "$store" 2>/dev/null || fail "the game's prefix was not remembered"
[ ! -e "$usr/bin/gearloft.cfg" ] || fail "settings written into the program's folder"
if grep -q 'ERROR' "$log"; then
    fail "the program reported an error"
fi
stop_xvfb

echo "== the installed command-line programs, on the same files"
# gearloft-cli finds the game Gearloft stored and reads the same levels.cfg.
cli="$work/cli.json"
if "${user_env[@]}" "${run_as[@]}" "$usr/bin/gearloft-cli" list --json >"$cli" 2>"$work/cli.err"; then
    grep -q '"name": "Renamed by the player"' "$cli" && grep -q '"stem": "own02"' "$cli" ||
        fail "gearloft-cli did not read Gearloft's levels.cfg"
else
    cat "$work/cli.err" >&2
    fail "the installed gearloft-cli failed"
fi
"${user_env[@]}" "${run_as[@]}" "$usr/bin/tessera" check "$prefix"/drive_c/Games/Qelmarch/Qel_Rifs/*.rif \
    >"$work/check.out" 2>&1 || true
grep -q ': ok (' "$work/check.out" || { cat "$work/check.out" >&2; fail "the installed tessera checked no file"; }
for program in gearloft gearloft-cli tessera; do
    env -i PATH=/usr/bin:/bin "$usr/bin/$program" --version >/dev/null 2>&1 ||
        fail "$program --version failed without a display"
done
if [ "$failures" -ne 0 ]; then
    cat "$log" >&2
    cat "$store" "$settings" >&2 2>/dev/null || true
fi
[ "$(id -u)" -eq 0 ] || chmod -R u+w "$root"

echo "== a client of the installed library"
export CMAKE_PREFIX_PATH="$usr"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
for way in find_package pkg-config; do
    client="$work/client-$way"
    option=OFF
    [ "$way" = pkg-config ] && option=ON
    if cmake -S "$source/tests/install/client" -B "$client" -DUSE_PKG_CONFIG=$option \
        -DCMAKE_BUILD_TYPE=Release >"$client.log" 2>&1 &&
        cmake --build "$client" >>"$client.log" 2>&1 &&
        LD_LIBRARY_PATH="$libdir" "$client/client" >>"$client.log" 2>&1 &&
        grep -q 'tessera client ok' "$client.log"; then
        :
    else
        cat "$client.log" >&2
        fail "the client built with $way"
    fi
done
# The client found the installed library, not the build tree's.
linked=$(LD_LIBRARY_PATH="$libdir" ldd "$work/client-pkg-config/client" || true)
if ! grep -q "$libdir/libtessera.so.1" <<<"$linked"; then
    fail "the pkg-config client does not use the installed library"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failed" >&2
    exit 1
fi
echo "install test passed"
