#!/usr/bin/env bash
# The layer rules the build enforces (run by `make test`):
#   - system headers, system calls, errno and the environment only in src/platform/ (and the
#     window framework, src/framework/); no platform #if outside them either;
#   - GTK, GDK, WebKit and AppIndicator headers only in src/framework/;
#   - each low layer includes only itself and the layers below it:
#       text/ <- platform/ <- state/, json/ <- commands/ <- modules <- startup/ <- app/
#     (framework/ may use everything but app/; tools/ everything but framework/).
# Usage: check_layers.sh [ROOT]   (default: the repository this script is in)
#        check_layers.sh --self-test
set -uo pipefail

# System headers (POSIX, Linux, Windows) and the standard library's own file-system layer.
os_headers='unistd\.h|fcntl\.h|dirent\.h|pthread\.h|signal\.h|csignal|poll\.h|spawn\.h|sched\.h'
os_headers+='|termios\.h|dlfcn\.h|pwd\.h|grp\.h|errno\.h|cerrno|syslog\.h|sys/[^>]*|linux/[^>]*'
os_headers+='|asm/[^>]*|netinet/[^>]*|arpa/[^>]*|windows\.h|winbase\.h|winuser\.h|shlobj\.h'
os_headers+='|shellapi\.h|io\.h|direct\.h|process\.h|filesystem'
gui_headers='gtk|gdk|webkit|webkit2|JavaScriptCore|libayatana-appindicator[^/]*|libappindicator[^/]*'

# Calls into the system: the environment, errno and its values, C time conversions, and
# POSIX calls written with the global qualifier (::open) or by names only the system has.
os_calls='\b(std::)?(getenv|secure_getenv|setenv|unsetenv|putenv)[[:space:]]*\('
os_calls+='|\benviron\b|\berrno\b|\bssize_t\b|\bstd::(system|filesystem)\b'
os_calls+='|\b(gmtime|gmtime_r|localtime|localtime_r|timegm|mktime|popen|pclose)[[:space:]]*\('
os_calls+='|\bE(EXIST|NOENT|ACCES|PERM|INTR|AGAIN|ISDIR|NOTDIR|NOTEMPTY|XDEV|BUSY|INVAL|NOSPC|ROFS|IO|NOSYS|NOTSUP|OPNOTSUPP|MLINK|LOOP|NAMETOOLONG)\b'
os_calls+='|(^|[^[:alnum:]_:>])::(open|openat|close|read|write|pread|pwrite|lseek|pipe|pipe2|fork|vfork|exec[lv][pe]*|waitpid|kill|getline|stat|lstat|fstat|unlink|rename|renameat2?|mkdir|rmdir|chmod|fchmod|access|readlink|symlink|link|dup|dup2|poll|select|getpid|sysconf|fsync|signal|sigaction|syscall|pthread_[[:alnum:]_]+|posix_spawnp?|opendir|readdir|closedir|inotify_[[:alnum:]_]+|getrandom|sched_[[:alnum:]_]+)[[:space:]]*\('
os_calls+='|\b(posix_spawnp?|inotify_[[:alnum:]_]+|getrandom|pipe2|waitpid|opendir|readdir)[[:space:]]*\('
platform_ifs='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__APPLE__|__unix__|_MSC_VER|__MINGW32__)\b'

# The folders each low layer may include from (its own first); other folders are free.
allowed_includes() {
  case "$1" in
    text) echo "text" ;;
    platform) echo "platform text" ;;
    state) echo "state" ;;
    json) echo "json text" ;;
    commands) echo "commands json state platform text" ;;
    *) echo "" ;;
  esac
}

# Folders no file of the layer may include.
forbidden_includes() {
  case "$1" in
    startup) echo "app framework" ;;
    main.cpp) echo "" ;;
    app) echo "" ;;
    framework) echo "app" ;;
    tools) echo "framework" ;;
    *) echo "startup app framework" ;;
  esac
}

check_tree() {
  local root=$1 failures=0 rel top inc dir allowed forbidden mirror
  local -a files=() os_files=() gui_files=()
  local -A top_of=()
  while IFS= read -r -d '' rel; do
    rel=${rel#"$root"/}
    # Build-time generators run on the build machine; they are not part of the program.
    [[ $rel == tools/embed-assets/* ]] && continue
    top=${rel#src/}
    top=${top%%/*}
    [[ $rel == tools/* ]] && top=tools
    files+=("$rel")
    top_of[$rel]=$top
    [[ $top != platform && $top != framework ]] && os_files+=("$rel")
    [[ $top != framework ]] && gui_files+=("$rel")
  done < <(find "$root/src" "$root/tools" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \
    -o -name '*.cc' -o -name '*.c' \) -print0 2>/dev/null | sort -z)
  [[ ${#files[@]} -eq 0 ]] && return 0

  # Comments do not count: a copy of the tree with each line's text from "//" on dropped, made
  # by one process; the checks below are one grep each over it, not several per file.
  mirror=$(mktemp -d)
  (cd "$root" && printf '%s\0' "${files[@]}" | xargs -0 dirname | sort -u | (cd "$mirror" && xargs mkdir -p))
  (cd "$root" && awk -v out="$mirror" '{ sub(/\/\/.*$/, ""); print > (out "/" FILENAME) }' "${files[@]}")
  (cd "$mirror" && touch "${files[@]}") # an empty file gets no line from awk

  # scan MESSAGE PATTERN FILE...: every hit, grouped under its file's name.
  scan() {
    local message=$1 pattern=$2
    shift 2
    [[ $# -eq 0 ]] && return 0
    (cd "$mirror" && grep -nHE -- "$pattern" "$@" || true) | awk -v msg="$message" '
      { i = index($0, ":"); f = substr($0, 1, i - 1)
        if (f != last) { print f ": " msg; last = f }
        print "    " substr($0, i + 1); found = 1 }
      END { exit found ? 1 : 0 }'
  }
  scan "system header outside platform/" \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($os_headers)>" "${os_files[@]}" || failures=1
  scan "system call, errno or environment outside platform/" "$os_calls" "${os_files[@]}" ||
    failures=1
  scan "platform #if outside platform/" "$platform_ifs" "${os_files[@]}" || failures=1
  scan "window toolkit header outside framework/" \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($gui_headers)/" "${gui_files[@]}" || failures=1

  local line file num text
  local -A allowed_of=() forbidden_of=()
  while IFS= read -r line; do
    file=${line%%:*}
    text=${line#*:}
    num=${text%%:*}
    inc=${text#*:}
    top=${top_of[$file]}
    if [[ -z ${allowed_of[$top]+set} ]]; then
      allowed_of[$top]=$(allowed_includes "$top")
      forbidden_of[$top]=$(forbidden_includes "$top")
    fi
    allowed=${allowed_of[$top]}
    forbidden=${forbidden_of[$top]}
    dir=${inc#*\"}
    dir=${dir%%/*}
    [[ $dir == "${inc#*\"}" ]] && continue  # a header beside the file, or a tool's own
    if [[ -n $allowed && " $allowed " != *" $dir "* ]]; then
      report "$file" "$top/ may include only from: $allowed" "$num:$inc"
      failures=1
    elif [[ " $forbidden " == *" $dir "* ]]; then
      report "$file" "$top/ may not include from $dir/" "$num:$inc"
      failures=1
    fi
  done < <(cd "$mirror" && grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}" || true)
  rm -rf "$mirror"
  return $failures
}

report() {
  echo "$1: $2"
  sed 's/^/    /' <<<"$3"
}

self_test() {
  local tmp out status=0
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  mkdir -p "$tmp"/src/{diagnostics,config,fileops,app,json,commands,rename,platform/posix,framework/gtk,text} "$tmp"/tools/x
  printf '#include <unistd.h>\n' >"$tmp/src/diagnostics/header.cpp"
  printf 'auto v = std::getenv("X");\n' >"$tmp/src/config/environment.cpp"
  printf 'if (e.code == EEXIST) {}\n' >"$tmp/src/fileops/errno_value.cpp"
  printf '#include <gtk/gtk.h>\n' >"$tmp/src/app/toolkit.cpp"
  printf '#include "config/config.hpp"\n' >"$tmp/src/json/upward.cpp"
  printf '#include "rename/rename.hpp"\n' >"$tmp/src/commands/upward.cpp"
  printf '#include "startup/startup.hpp"\n' >"$tmp/src/rename/startup.cpp"
  printf '#ifdef _WIN32\n#endif\n' >"$tmp/src/rename/platform_if.cpp"
  printf 'ssize_t n = ::getline(&b, &c, stdin);\n' >"$tmp/tools/x/line.cpp"
  printf '#include "json/json.hpp"\n' >"$tmp/src/text/upward.cpp"
  printf '#include <filesystem>\n' >"$tmp/src/fileops/filesystem.cpp"
  # Allowed: system calls in platform/, the toolkit in framework/, comments, std::getline.
  printf '#include <unistd.h>\nint fd = ::open(p, 0);\n#include "platform/fs.hpp"\n' >"$tmp/src/platform/posix/fine.cpp"
  printf '#include <gtk/gtk.h>\n#include <unistd.h>\n' >"$tmp/src/framework/gtk/fine.cpp"
  printf '// fails (EEXIST) when errno says so\nstd::getline(in, l);\n#include "platform/fs.hpp"\n' >"$tmp/src/rename/fine.cpp"
  printf '#include "startup/startup.hpp"\n' >"$tmp/tools/x/fine.cpp"

  out=$(check_tree "$tmp")
  [[ $? -ne 0 ]] || { echo "self-test: the check passed a tree with leaks"; status=1; }
  for f in src/diagnostics/header.cpp src/config/environment.cpp src/fileops/errno_value.cpp \
    src/app/toolkit.cpp src/json/upward.cpp src/commands/upward.cpp src/rename/startup.cpp \
    src/rename/platform_if.cpp tools/x/line.cpp src/text/upward.cpp src/fileops/filesystem.cpp; do
    grep -q "^$f:" <<<"$out" || { echo "self-test: not caught: $f"; status=1; }
  done
  for f in src/platform/posix/fine.cpp src/framework/gtk/fine.cpp src/rename/fine.cpp \
    tools/x/fine.cpp; do
    grep -q "^$f:" <<<"$out" && { echo "self-test: wrongly caught: $f"; status=1; }
  done
  [[ $status -eq 0 ]] && echo "self-test: every leak caught, nothing else"
  return $status
}

if [[ ${1:-} == --self-test ]]; then
  self_test
  exit $?
fi
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
if check_tree "$root"; then
  echo "layers: clean"
else
  exit 1
fi
