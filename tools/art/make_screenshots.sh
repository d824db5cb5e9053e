#!/usr/bin/env bash
# Takes the screenshots that the AppStream metainfo shows in software
# centres: resources/screenshots/main.png (the plain main window) and
# resources/screenshots/workshop.png (the workshop skin), of the built program
# on the demo game, under Xvfb.
#
# Run from the repository's root after a build (build/bin); needs Xvfb,
# xdotool and ImageMagick (scripts/deps screenshot). The pictures are
# committed, so the build does not run this. Nothing of the user's own
# configuration is read or written: the programs run from a copy of
# build/bin and build/lib with their own settings and registry stand-in.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=resources/screenshots
mkdir -p "$out"

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cp -a build/bin "$work/bin"
cp -a build/lib "$work/lib"
rm -f "$work/bin/gearloft.cfg" "$work/bin/levels.cfg"
"$work/bin/make-demo-game" "$work/game" --scale 0.05 >/dev/null
export XDG_CONFIG_HOME="$work/config"
mkdir -p "$XDG_CONFIG_HOME/Gearloft" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
printf '[Software\\Ombrine\\Qelmarch]\nPath=%s/\n' "$work/game" \
    >"$XDG_CONFIG_HOME/Gearloft/HKEY_LOCAL_MACHINE.ini"

exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb
# A fixed font rendering, whatever the machine's configuration says.
export QT_FONT_DPI=96 QT_SCALE_FACTOR=1

# shot <name> <settings...>: starts the program with those settings, waits
# for its window to be drawn, and grabs the window alone.
shot() {
    local name=$1 pid window
    shift
    printf '[Settings]\nSplash Screen=0\nLast Level=2\n%s' "$*" >"$work/bin/gearloft.cfg"
    "$work/bin/gearloft" -nosplash >"$work/$name.log" 2>&1 &
    pid=$!
    window=
    for _ in $(seq 1 200); do
        window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1) || true
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        cat "$work/$name.log" >&2
        echo "make_screenshots: no window for $name" >&2
        exit 1
    fi
    sleep 2  # the level is read and the controls filled in
    import -window "$window" -strip -define png:exclude-chunks=date,time "PNG24:$out/$name.png"
    kill -TERM "$pid"
    wait "$pid" || true
    identify "$out/$name.png"
}

shot main ""
shot workshop "Skin=workshop.skn"$'\n'
