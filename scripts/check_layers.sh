#!/usr/bin/env bash
# The layer rules the compiler and the linker cannot see (run by `make test`). The build makes
# one library of each layer of cmake/layers.txt with only the layers it builds on, so a header of
# a higher layer is not found and a call into one does not link; this check adds:
#   - every include, quoted, in angle brackets or relative, follows cmake/layers.txt (a relative
#     path or a subfolder's own include path would get past the build's include folders);
#   - system headers, system calls, the C and C++ libraries' file calls, errno and the
#     environment only in src/platform/ (and the GTK backend, src/framework/gtk/); no platform
#     #if outside them either;
#   - GTK, GDK, WebKit and AppIndicator headers only in src/framework/gtk/.
# Usage: check_layers.sh [ROOT]   (default: the repository this script is in)
#        check_layers.sh --self-test
set -uo pipefail

script_root=$(cd "$(dirname "$0")/.." && pwd)

# System headers (POSIX, Linux, Windows) and the standard library's own file layers.
os_headers='unistd\.h|fcntl\.h|dirent\.h|pthread\.h|signal\.h|csignal|poll\.h|spawn\.h|sched\.h'
os_headers+='|termios\.h|dlfcn\.h|pwd\.h|grp\.h|errno\.h|cerrno|syslog\.h|sys/[^>]*|linux/[^>]*'
os_headers+='|asm/[^>]*|netinet/[^>]*|arpa/[^>]*|windows\.h|winbase\.h|winuser\.h|shlobj\.h'
os_headers+='|shellapi\.h|io\.h|direct\.h|process\.h|filesystem|fstream'
gui_headers='gtk|gdk|webkit|webkit2|JavaScriptCore|libayatana-appindicator[^/]*|libappindicator[^/]*'

# Calls into the system: the environment, errno and its values, C time conversions, the C and
# C++ libraries' files, and POSIX calls written with the global qualifier (::open) or by names
# only the system has. std::remove counts only with one argument (three is the algorithm).
os_calls='\b(std::)?(getenv|secure_getenv|setenv|unsetenv|putenv)[[:space:]]*\('
os_calls+='|\benviron\b|\berrno\b|\bssize_t\b|\bstd::(system|filesystem)\b'
os_calls+='|\b(gmtime|gmtime_r|localtime|localtime_r|timegm|mktime|popen|pclose)[[:space:]]*\('
os_calls+='|\b(std::)?(fopen|freopen|fdopen|tmpfile|tmpnam|fileno)[[:space:]]*\('
os_calls+='|\bstd::rename[[:space:]]*\(|\bstd::remove[[:space:]]*\([^,()]*(\([^,()]*\))?[^,()]*\)'
os_calls+='|\bstd::(basic_)?(i|o)?fstream\b|\bstd::(basic_)?filebuf\b'
os_calls+='|\bE(EXIST|NOENT|ACCES|PERM|INTR|AGAIN|ISDIR|NOTDIR|NOTEMPTY|XDEV|BUSY|INVAL|NOSPC|ROFS|IO|NOSYS|NOTSUP|OPNOTSUPP|MLINK|LOOP|NAMETOOLONG)\b'
os_calls+='|(^|[^[:alnum:]_:>])::(open|openat|close|read|write|pread|pwrite|lseek|pipe|pipe2|fork|vfork|exec[lv][pe]*|waitpid|kill|getline|stat|lstat|fstat|unlink|remove|rename|renameat2?|fopen|mkdir|rmdir|chmod|fchmod|access|readlink|symlink|link|dup|dup2|poll|select|getpid|sysconf|fsync|signal|sigaction|syscall|pthread_[[:alnum:]_]+|posix_spawnp?|opendir|readdir|closedir|inotify_[[:alnum:]_]+|getrandom|sched_[[:alnum:]_]+)[[:space:]]*\('
# The system calls the standard headers declare anyway (glibc's <pthread.h>, <time.h>,
# <stdlib.h> and <stdio.h> come with <thread>, <chrono>, <cstdlib> and <cstdio>).
os_calls+='|\b(posix_spawnp?|inotify_[[:alnum:]_]+|getrandom|pipe2|waitpid|opendir|readdir'
os_calls+='|pthread_[[:alnum:]_]+|sched_[[:alnum:]_]+|clock_gettime|nanosleep|mkstemp|mkostemp'
os_calls+='|mkdtemp|realpath)[[:space:]]*\(|(^|[^[:alnum:]_.>])system[[:space:]]*\('
platform_ifs='^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__linux__|__APPLE__|__unix__|_MSC_VER|__MINGW32__)\b'

# Writes each file with its comments blanked and, but on #include lines, its string and
# character literals emptied, keeping every line where it was: a "//" inside "http://" is no
# comment, and a word inside a message is no call.
strip_comments() {
  local out=$1
  shift
  awk -v out="$out" '
    FNR == 1 { state = 0 }
    {
      line = $0; res = ""
      keep = state == 0 && line ~ /^[ \t]*#[ \t]*include/
      while (line != "") {
        if (state == 1) {  # inside /* */
          e = index(line, "*/")
          if (e == 0) { line = ""; break }
          line = substr(line, e + 2); res = res " "; state = 0; continue
        }
        if (state == 2) {  # inside R"d( )d"
          e = index(line, ")" delim "\"")
          if (e == 0) { line = ""; break }
          line = substr(line, e + length(delim) + 2); res = res "\"\""; state = 0; continue
        }
        if (!match(line, /\/\/|\/\*|["'\''R]/)) { res = res line; break }
        res = res substr(line, 1, RSTART - 1)
        prev = RSTART > 1 ? substr(line, RSTART - 1, 1) : ""
        tok = substr(line, RSTART, RLENGTH)
        line = substr(line, RSTART)
        if (tok == "//") break
        if (tok == "/*") { state = 1; line = substr(line, 3); continue }
        if (tok == "R") {
          p = index(line, "(")
          if (substr(line, 2, 1) == "\"" && prev !~ /[A-Za-z_0-9]/ && p > 2) {
            delim = substr(line, 3, p - 3); state = 2; line = substr(line, p + 1)
          } else { res = res "R"; line = substr(line, 2) }
          continue
        }
        if (tok == "'\''" && prev ~ /[0-9A-Fa-f]/) { res = res tok; line = substr(line, 2); continue }
        # A string or character literal: to its closing quote, past escapes.
        j = 2; n = length(line)
        while (j <= n) {
          c = substr(line, j, 1)
          if (c == "\\") j += 2
          else if (c == tok) break
          else j++
        }
        res = res (keep ? substr(line, 1, j) : tok tok)
        line = substr(line, j + 1)
      }
      print res > (out "/" FILENAME)
    }' "$@"
}

check_tree() {
  local root=$1 failures=0 rel layers mirror
  local -a files=() os_files=() gui_files=() face_files=() stdio_files=()
  layers=$root/cmake/layers.txt
  [[ -f $layers ]] || { echo "$layers: missing"; return 1; }
  while IFS= read -r -d '' rel; do
    rel=${rel#"$root"/}
    # Build-time generators run on the build machine; they are not part of the program.
    [[ $rel == tools/embed-assets/* ]] && continue
    files+=("$rel")
    [[ $rel != src/platform/* && $rel != src/framework/gtk/* ]] && os_files+=("$rel")
    [[ $rel != src/framework/gtk/* ]] && gui_files+=("$rel")
    [[ $rel == src/platform/*.hpp && $rel != src/platform/*/* ]] && face_files+=("$rel")
  done < <(find "$root/src" "$root/tools" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \
    -o -name '*.cc' -o -name '*.c' \) -print0 2>/dev/null | sort -z)
  [[ ${#files[@]} -eq 0 ]] && return 0

  # The checks below are one grep each over a stripped copy of the tree made by one process.
  mirror=$(mktemp -d)
  (cd "$root" && printf '%s\0' "${files[@]}" | xargs -0 dirname | sort -u | (cd "$mirror" && xargs mkdir -p))
  (cd "$root" && strip_comments "$mirror" "${files[@]}")
  (cd "$mirror" && touch "${files[@]}") # an empty file gets no line from awk

  # scan MESSAGE PATTERN FILE...: every hit, grouped under its file's name.
  scan() {
    local message=$1 pattern=$2
    shift 2
    [[ $# -eq 0 ]] && return 0
    (cd "$mirror" && grep -nHE -- "$pattern" "$@" || true) | awk -v msg="$message" -v root="$root" '
      { i = index($0, ":"); f = substr($0, 1, i - 1); num = substr($0, i + 1); sub(/:.*/, "", num)
        if (f != last) { print f ": " msg; last = f }
        # The hit as written, not as stripped.
        close(root "/" f)
        for (k = 0; k < num; k++) getline text < (root "/" f)
        print "    " num ":" text; found = 1 }
      END { exit found ? 1 : 0 }'
  }
  scan "system header outside platform/" \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($os_headers)>" "${os_files[@]}" || failures=1
  scan "system call, file call, errno or environment outside platform/" "$os_calls" \
    "${os_files[@]}" || failures=1
  # The C library's rename and remove, unqualified, where <cstdio> declares them.
  mapfile -t stdio_files < <(cd "$mirror" &&
    grep -lE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(cstdio|stdio\.h)>' "${os_files[@]}")
  scan "C library file call outside platform/" \
    '(^|[^[:alnum:]_.>:])(rename|remove)[[:space:]]*\(' \
    "${stdio_files[@]}" || failures=1
  # platform/'s own headers pass no system header on to the layers above.
  scan "system header in a header of platform/ (keep it in the backend)" \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($os_headers)>" "${face_files[@]}" || failures=1
  scan "platform #if outside platform/" "$platform_ifs" "${os_files[@]}" || failures=1
  scan "window toolkit header outside framework/gtk/" \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($gui_headers)/" "${gui_files[@]}" || failures=1

  # Every include that names a file of src/ (relative to the file, or to src/, in quotes or in
  # angle brackets), against the layers the including file's layer builds on.
  (cd "$mirror" && grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "${files[@]}" || true) |
    awk -v layers="$layers" -v list=<(printf '%s\n' "${files[@]}") '
      function closure(l,   i, n, d) {
        if (l in reach) return
        reach[l] = " " l " "
        n = split(deps[l], d, " ")
        for (i = 1; i <= n; i++) { closure(d[i]); reach[l] = reach[l] reach[d[i]] }
      }
      # The layer of a path of the tree: the longest layer folder it lies in.
      function layer_of(p,   best, l) {
        if (p == "src/main.cpp") return "app"
        if (p ~ /^tools\//) return "tools"
        best = ""
        for (l in deps) if (index(p, "src/" l "/") == 1 && length(l) > length(best)) best = l
        if (best == "" && p ~ /^src\/[^\/]+\//) { best = p; sub(/^src\//, "", best); sub(/\/.*/, "", best); unknown[best] = 1 }
        return best
      }
      function normal(p,   parts, n, i, out, k) {
        n = split(p, parts, "/"); k = 0
        for (i = 1; i <= n; i++) {
          if (parts[i] == "." || parts[i] == "") continue
          if (parts[i] == ".." && k > 0 && stack[k] != "..") { k--; continue }
          stack[++k] = parts[i]
        }
        out = ""
        for (i = 1; i <= k; i++) out = out (i > 1 ? "/" : "") stack[i]
        return out
      }
      BEGIN {
        while ((getline line < layers) > 0) {
          sub(/#.*/, "", line)
          if (split(line, w, " ") == 0) continue
          deps[w[1]] = ""
          for (i = 2; i in w; i++) deps[w[1]] = deps[w[1]] " " w[i]
          delete w
        }
        while ((getline line < list) > 0) exists[line] = 1
        for (l in deps) { top = l; sub(/\/.*/, "", top); project[top] = 1 }
        for (f in exists) layer_of(f)
      }
      {
        i = index($0, ":"); file = substr($0, 1, i - 1); rest = substr($0, i + 1)
        i = index(rest, ":"); num = substr(rest, 1, i - 1); text = substr(rest, i + 1)
        quoted = text ~ /include[ \t]*"/
        inc = text; sub(/^[^<"]*[<"]/, "", inc); sub(/[>"].*$/, "", inc)
        dir = file; sub(/\/[^\/]*$/, "", dir)
        from = layer_of(file)
        first = inc; sub(/\/.*/, "", first)
        if (inc ~ /^\.\.?\//) target = normal(dir "/" inc)
        else if (quoted && ((dir "/" inc) in exists)) target = dir "/" inc
        else if (first in project && inc ~ /\//) target = "src/" inc
        else next  # a system or library header, or a generated one
        to = layer_of(target)
        if (to == "") next
        if (from != "platform" && target ~ /^src\/platform\/[^\/]+\//) {
          msg = "includes a header of a platform backend (use the one in platform/)"
        } else if (inc ~ /^\.\.?\// && to != from) {
          msg = "includes " to "/ by a relative path (name it from src/, as the build does)"
        } else {
          closure(from)
          if (index(reach[from], " " to " ")) next
          msg = from "/ may not include from " to "/ (it builds on" (deps[from] == "" ? " nothing" : ":" deps[from]) ")"
        }
        if (file != last) print file ": " msg
        else if (msg != lastmsg) print file ": " msg
        last = file; lastmsg = msg
        print "    " num ":" text
        failed = 1
      }
      END {
        for (u in unknown) { print "src/" u "/: in no layer of cmake/layers.txt"; failed = 1 }
        exit failed ? 1 : 0
      }' || failures=1
  rm -rf "$mirror"
  return $failures
}

self_test() {
  local tmp out status=0 f
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' RETURN
  mkdir -p "$tmp"/cmake "$tmp"/tools/x \
    "$tmp"/src/{diagnostics,config,fileops,app,json,commands,rename,rules,platform/posix,framework/gtk,text,startup,image,undo}
  cp "$script_root/cmake/layers.txt" "$tmp/cmake/"
  printf '#pragma once\n' >"$tmp/src/startup/startup.hpp"
  printf '#pragma once\n' >"$tmp/src/platform/posix/temp_file.hpp"
  # Each of these leaks once.
  printf '#include <unistd.h>\n' >"$tmp/src/diagnostics/header.cpp"
  printf 'auto v = std::getenv("X");\n' >"$tmp/src/config/environment.cpp"
  printf 'auto u = "http://x"; auto v = getenv("X");\n' >"$tmp/src/config/after_url.cpp"
  printf 'int n = 1'"'"'000; auto v = getenv("X");\n' >"$tmp/src/config/after_digits.cpp"
  printf 'if (e.code == EEXIST) {}\n' >"$tmp/src/fileops/errno_value.cpp"
  printf '#include <gtk/gtk.h>\n' >"$tmp/src/app/toolkit.cpp"
  printf '#include <gtk/gtk.h>\n' >"$tmp/src/framework/bridge.cpp"
  printf '#include "framework/gtk/backend.hpp"\n' >"$tmp/src/framework/backend_user.cpp"
  printf '#include "config/config.hpp"\n' >"$tmp/src/json/upward.cpp"
  printf '#include "rename/rename.hpp"\n' >"$tmp/src/commands/upward.cpp"
  printf '#include "rename/rename.hpp"\n' >"$tmp/src/rules/sideways.cpp"
  printf '#include "startup/startup.hpp"\n' >"$tmp/src/rename/startup.cpp"
  printf '#include "../startup/startup.hpp"\n' >"$tmp/src/rename/relative.cpp"
  printf '#include <startup/startup.hpp>\n' >"$tmp/src/rename/angle.cpp"
  printf '#include <fstream>\n' >"$tmp/src/fileops/fstream.cpp"
  printf 'std::ofstream out(path);\n' >"$tmp/src/fileops/ofstream.cpp"
  printf 'FILE* f = std::fopen(p, "rb");\n' >"$tmp/src/fileops/fopen.cpp"
  printf 'if (std::rename(a, b) != 0) {}\n' >"$tmp/src/rename/std_rename.cpp"
  printf 'std::remove(path.c_str());\n' >"$tmp/src/fileops/std_remove.cpp"
  printf '/* a */ x = 1; /*\n*/ auto v = getenv("X");\n' >"$tmp/src/config/after_block.cpp"
  printf '#include <cstdio>\nif (rename(a, b) != 0) {}\n' >"$tmp/src/fileops/c_rename.cpp"
  printf '#include "platform/posix/temp_file.hpp"\n' >"$tmp/src/fileops/backend_header.cpp"
  printf '#pragma once\n#include <sys/stat.h>\n' >"$tmp/src/platform/leaky.hpp"
  printf 'pthread_setname_np(pthread_self(), "w");\n' >"$tmp/src/image/thread_name.cpp"
  printf 'char* d = mkdtemp(t);\n' >"$tmp/src/undo/temp_dir.cpp"
  printf '#ifdef _WIN32\n#endif\n' >"$tmp/src/rename/platform_if.cpp"
  printf 'ssize_t n = ::getline(&b, &c, stdin);\n' >"$tmp/tools/x/line.cpp"
  printf '#include "json/json.hpp"\n' >"$tmp/src/text/upward.cpp"
  printf '#include <filesystem>\n' >"$tmp/src/fileops/filesystem.cpp"
  printf '#include "framework/gtk/backend.hpp"\n' >"$tmp/src/startup/backend.cpp"
  # None of these: system calls in platform/, GTK in framework/gtk/, comments, strings, a
  # subfolder's header beside it, the remove algorithm, a member named rename, an allowed module.
  printf '#include <unistd.h>\nint fd = ::open(p, 0);\n#include "platform/fs.hpp"\n#include "temp_file.hpp"\n' \
    >"$tmp/src/platform/posix/fine.cpp"
  printf '#include "posix/temp_file.hpp"\n#include <fstream>\nauto f = std::fopen(p, "r");\n' \
    >"$tmp/src/platform/fine.cpp"
  printf '#include <gtk/gtk.h>\n#include <unistd.h>\n#include "framework/framework.hpp"\n' \
    >"$tmp/src/framework/gtk/fine.cpp"
  {
    printf '// fails (EEXIST) when errno says so\nstd::getline(in, l);\n#include <cstdio>\n'
    printf '#include "platform/fs.hpp"\n#include "rules/rule.hpp"\n#include "undo/undo.hpp"\n'
    printf 'auto m = "getenv(\\"X\\") // errno";\nwaiting.rename(a, b);\n'
    printf 'v.erase(std::remove(v.begin(), v.end(), x), v.end());\n'
    printf 'auto u = "http://x"; /* getenv("X") */ int n = 1'"'"'000;\n'
  } >"$tmp/src/rename/fine.cpp"
  printf '#include "startup/startup.hpp"\n#include "updater/service.hpp"\n' >"$tmp/tools/x/fine.cpp"
  printf '#include "startup/startup.hpp"\n#include "framework/gtk/backend.hpp"\n' >"$tmp/src/app/fine.cpp"

  out=$(check_tree "$tmp")
  [[ $? -ne 0 ]] || { echo "self-test: the check passed a tree with leaks"; status=1; }
  for f in src/diagnostics/header.cpp src/config/environment.cpp src/config/after_url.cpp \
    src/config/after_digits.cpp src/fileops/errno_value.cpp src/app/toolkit.cpp src/framework/bridge.cpp src/framework/backend_user.cpp \
    src/json/upward.cpp \
    src/commands/upward.cpp src/rules/sideways.cpp src/rename/startup.cpp src/rename/relative.cpp \
    src/rename/angle.cpp src/fileops/fstream.cpp src/fileops/ofstream.cpp src/fileops/fopen.cpp \
    src/rename/std_rename.cpp src/fileops/std_remove.cpp src/config/after_block.cpp \
    src/rename/platform_if.cpp tools/x/line.cpp src/text/upward.cpp src/fileops/filesystem.cpp \
    src/startup/backend.cpp src/fileops/c_rename.cpp src/fileops/backend_header.cpp \
    src/platform/leaky.hpp src/image/thread_name.cpp src/undo/temp_dir.cpp; do
    grep -q "^$f:" <<<"$out" || { echo "self-test: not caught: $f"; status=1; }
  done
  for f in src/platform/posix/fine.cpp src/platform/fine.cpp src/framework/gtk/fine.cpp \
    src/rename/fine.cpp tools/x/fine.cpp src/app/fine.cpp; do
    grep -q "^$f:" <<<"$out" && { echo "self-test: wrongly caught: $f"; status=1; }
  done
  # A folder in no layer is named, so that the build and the check learn of it together.
  mkdir -p "$tmp/src/newcomer" && printf 'int x;\n' >"$tmp/src/newcomer/a.cpp"
  grep -q "^src/newcomer/: in no layer" <<<"$(check_tree "$tmp")" ||
    { echo "self-test: a folder in no layer passed"; status=1; }
  [[ $status -eq 0 ]] || { printf '%s\n' "$out"; return 1; }
  echo "self-test: every leak caught, nothing else"
}

if [[ ${1:-} == --self-test ]]; then
  self_test
  exit $?
fi
root=${1:-$script_root}
if check_tree "$root"; then
  echo "layers: clean"
else
  exit 1
fi
