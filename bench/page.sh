#!/usr/bin/env bash
# The page with 100,000 files in chromium (see page.mjs); builds ui/dist first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
(cd "$here/../ui" && npx vite build --logLevel warn)
node "$here/page.mjs"
