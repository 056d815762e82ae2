#!/usr/bin/env bash
# Installs what building and testing need: Debian packages (only those missing) and,
# once the page exists, the npm packages from its lock file. Quiet when nothing is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain and tests
  g++ cmake ninja-build pkg-config make libgtest-dev libgmock-dev googletest libbenchmark-dev
  # fuzz targets: clang 19 (the first Debian clang whose C++23 mode has std::expected) and its
  # libFuzzer and sanitizer runtimes
  clang-19 libclang-rt-19-dev
  # JSON values, text formatting, regular expressions, Unicode case mapping, digests
  nlohmann-json3-dev libfmt-dev libre2-dev libicu-dev libssl-dev
  # the update service's downloads, and minisign to check the test signatures' format
  libcurl4-openssl-dev minisign
  # image engine, and a font with Chinese glyphs for text watermarks
  libvips-dev fonts-wqy-microhei
  # the window: GTK 3, WebKitGTK 4.1, the tray, brotli for the embedded page, icons from the mark
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libbrotli-dev librsvg2-bin
  # the window's tests: a private X server, X tools, WebKit's WebDriver, GObject for python3
  xvfb xdotool x11-utils webkit2gtk-driver python3-gi gir1.2-gtk-3.0 dbus libglib2.0-bin
  # the page in a real browser: Debian's chromium, and a colour emoji font for its sidebar marks
  chromium fonts-noto-color-emoji
  # the package (make package) and its checks: lintian, the desktop entry's and AppStream's
  # validators
  lintian desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The machine may bring its own Node.js with npm (Debian's nodejs then conflicts with npm).
command -v npm > /dev/null || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi

if [ -f ui/package-lock.json ] && { [ ! -d ui/node_modules ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; }; then
  echo "bootstrap: installing the page's npm packages"
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
fi
