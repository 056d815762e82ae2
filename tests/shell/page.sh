#!/usr/bin/env bash
# The page in the real window, driven through WebKit's own WebDriver under Xvfb: the settings
# view shows the stored configuration, "保存设置" writes config.json, the about page shows the
# program's version; the main view renames, undoes, keeps its work across a settings visit, and
# fits the window at every size from its minimum up.
set -uo pipefail
exe=$(realpath "$1")
source "$(dirname "$0")/lib.sh"

open_window
ok "Xvfb on $DISPLAY"

app=$(portable_copy app)
mkdir -p "$app/data"
cat >"$app/data/config.json" <<'JSON'
{
  "general": {
    "theme": "light",
    "language": "zh-CN",
    "auto_start": false
  },
  "rules": {
    "rules": []
  },
  "image": {
    "quality": 70,
    "max_width": 1920,
    "max_height": null,
    "format": "png",
    "strip_exif": false
  }
}
JSON

start_driver
ok "WebKitWebDriver on port $port"

node "$here/page.mjs" "http://127.0.0.1:$port" "$app" || fail "the page's roads in the window"
ok "settings loaded and saved, version shown, in the real window"
session_ended "$app"

# The main view on a fresh copy with its own files.
app2=$(portable_copy main)
files="$work/files"
mkdir -p "$files"
for n in photo1 photo2 photo10 photo9; do printf '%s' "$n" >"$files/$n.JPG"; done
node "$here/main_view.mjs" "http://127.0.0.1:$port" "$app2" "$files" || fail "the main view's roads in the window"
ok "renames, undo, settings visit, live preview, dialogs and layout in the real window"
session_ended "$app2"
