#!/usr/bin/env bash
# The Debian package as a user meets it (CI, as root, after `make package`): lintian finds no
# error in it, apt-get installs it, the installed programs answer, the installed program shows
# its window under Xvfb, and removing the package leaves nothing of it outside the user's data
# folder. Leaves the machine as it was.
# Usage: install.sh [DEB]   (default: build/tolvik_*.deb)
set -uo pipefail
cd "$(dirname "$0")/../.."
deb=$(realpath "${1:-$(ls build/tolvik_*.deb 2>/dev/null | head -1)}")
source tests/shell/lib.sh

[ "$(id -u)" = 0 ] || fail "installing the package needs root"
[ -f "$deb" ] || fail "no package (make package)"
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
installed() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; }
installed && fail "$package is installed already; this test would remove it"

lintian --fail-on error "$deb" >"$work/lintian.txt" 2>&1 || { cat "$work/lintian.txt" >&2; fail "lintian: errors"; }
ok "lintian: no error ($(grep -c '^W:' "$work/lintian.txt") warnings)"

apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@" >"$work/apt.txt" 2>&1; }
uninstall() {
  [ -n "${pid:-}" ] && kill -9 "$pid" 2>/dev/null
  if installed; then apt_get purge "$package" || cat "$work/apt.txt" >&2; fi
}
trap 'uninstall; cleanup' EXIT

# What lies in the system's folders before: afterwards there must be nothing more. The caches
# the system's own triggers keep for icons, menus and software centres are not the package's.
system_files() {
  find /usr /etc /opt -xdev 2>/dev/null |
    grep -Ev '/(icon-theme\.cache|mimeinfo\.cache|ld\.so\.cache)$|^/usr/share/(swcatalog|app-info)/' |
    sort
}
system_files >"$work/before.txt"

apt_get install "$deb" || { cat "$work/apt.txt" >&2; fail "apt-get install $deb"; }
installed || fail "$package is not installed"
ok "apt-get installed $(basename "$deb")"

export HOME="$work/home"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
unset WEBVIEW2_USER_DATA_FOLDER
export TOLVIK_LOG=info
mkdir -p "$HOME"
data="$HOME/.local/share/com.ruvo.tolvik"
entry=/usr/share/applications/com.ruvo.tolvik.desktop

[ "$(command -v tolvik)" = /usr/bin/tolvik ] || fail "tolvik on PATH is $(command -v tolvik)"
[ "$(tolvik --version)" = "Tolvik $version" ] || fail "tolvik --version: $(tolvik --version)"
[ "$(tolvik-invoke is_portable_mode)" = "ok false" ] || fail "is_portable_mode: $(tolvik-invoke is_portable_mode)"
ok "tolvik --version: Tolvik $version; tolvik-invoke is_portable_mode: ok false"

# The image module from /usr/lib/tolvik: the package's own icon, made smaller.
cp /usr/share/icons/hicolor/64x64/apps/com.ruvo.tolvik.png "$work/icon.png"
# (In a home of its own: a batch keeps the originals it replaces in the user's trash.)
# Progress events come as lines of their own before the reply: keep the reply.
reply=$(HOME="$work/batch-home" tolvik-invoke execute_image_ops "{\"files\":[\"$work/icon.png\"],\"ops\":[{\"type\":\"resize\",\"width\":16,\"height\":16,\"keep_aspect\":false}]}" | grep -v '^event ')
[[ $reply == ok* && $reply == *'"error":null'* ]] || fail "image batch through the installed module: $reply"
file "$work/icon.png" | grep -q "16 x 16" || fail "the image is $(file "$work/icon.png")"
ok "the installed image module resizes an image"

desktop-file-validate "$entry" | grep -v '^.*: hint: ' && fail "desktop-file-validate $entry"
appstreamcli validate --no-net /usr/share/metainfo/com.ruvo.tolvik.metainfo.xml >"$work/as.txt" 2>&1 ||
  { cat "$work/as.txt" >&2; fail "appstreamcli validate"; }
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 16x16 32x32 48x48 64x64 128x128 256x256 512x512 scalable; do
  ls /usr/share/icons/hicolor/$size/apps/"$icon".* >/dev/null 2>&1 || fail "no $size icon $icon"
done
ok "desktop entry and metainfo valid; icon $icon at every size"

# The program as the menu starts it: the entry's command, in a fresh home, with no session bus.
start_x
exec_line=$(sed -n 's/^Exec=//p' "$entry")
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
$exec_line >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
log="$data/logs/tolvik.log.$(date -u +%F)"
wait_for 90 grep -qF "Tolvik started" "$log" 2>/dev/null || fail "no \"Tolvik started\" in $log ($(cat "$work/err.txt"))"
find_window() {
  win=$(xdotool search --classname "^$wm_class\$" 2>/dev/null | while read -r w; do
    xwininfo -id "$w" | grep -q IsViewable && xprop -id "$w" WM_NAME | grep -qF '"拓序客 Tolvik"' && echo "$w"
  done | head -1)
  [ -n "$win" ]
}
wait_for 30 find_window || fail "no window of class $wm_class titled 拓序客 Tolvik"
painted() {
  local g
  g=$(xwininfo -id "$win" | awk -F: '/Absolute upper-left X/{x=$2} /Absolute upper-left Y/{y=$2} /Width/{w=$2} /Height/{h=$2} END{print x+0, y+0, w+0, h+0}')
  # shellcheck disable=SC2086 # x y w h
  [ "$("$PY" tests/shell/x11.py colours $g)" -gt 20 ]
}
wait_for 60 painted || fail "the installed program's page never painted"
ok "the installed program shows its window (class $wm_class) with the page"

kill -TERM "$pid"
ended() { ! kill -0 "$pid" 2>/dev/null; }
wait_for 30 ended || fail "SIGTERM did not end the installed program"
wait "$pid"
pid=
# Everything the runs wrote lies in the data folder (the toolkit may make an empty ~/.cache).
stray=$(cd "$HOME" && find . -mindepth 1 ! -empty -o -mindepth 1 -type f |
  grep -Ev '^\./\.local$|^\./\.local/share$|^\./\.local/share/com\.ruvo\.tolvik(/|$)')
[ -z "$stray" ] || fail "written outside the data folder: $stray"
ok "the program wrote only to its data folder"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' >"$work/files.txt"
apt_get purge "$package" || { cat "$work/apt.txt" >&2; fail "apt-get purge $package"; }
installed && fail "$package is still installed"
dpkg-query -W "$package" >/dev/null 2>&1 && fail "dpkg still knows $package"
system_files >"$work/after.txt"
left=$(comm -13 "$work/before.txt" "$work/after.txt")
[ -z "$left" ] || fail "left behind: $left"
while read -r f; do
  [ -z "$f" ] || [ -d "$f" ] || [ ! -e "$f" ] || fail "left behind: $f"
done <"$work/files.txt"
[ -d "$data" ] || fail "the user's data folder went with the package"
ok "removing the package leaves nothing of it but the user's data folder"
