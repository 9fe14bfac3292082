#!/bin/sh
# Records the corpora of the real-output benchmark (bench_compare).
#
#   tools/replay/record-corpus.sh [REPO]           the mix
#   tools/replay/record-corpus.sh sessions [REPO]  the sessions
#
# The mix: many programs run under script(1) on a pseudo-terminal of 120x40 with
# TERM=xterm-256color, everything they wrote kept in one stream, recorded.raw, kept as
# bench/compare/recorded.tar.xz. It mixes colour listings, hyperlinked listings, git
# history with graphs and diffs, man pages, compiler diagnostics, pager and editor
# redraws, top, CJK, emoji and combining text.
#
# The sessions: full-screen programs driven by typed keys as a person uses them (vim and
# nvim with syntax colours and splits, htop, top, mc, less, man, tmux with several panes
# redrawing, dialog and whiptail, git log --graph in colour through a pager, an
# interactive shell with a coloured prompt, vttest's menus with their 80/132 column
# switches), each recorded on its own pseudo-terminal at 80x24, 120x40 and 200x60, one
# file NAME-COLSxROWS.raw each, kept as bench/compare/sessions.tar.xz. bench_compare
# replays each at its own size, repeated up to at least 1 MB.
#
# REPO is a git repository whose history is shown (default: this one).
set -eu

if [ "${1:-}" = sessions ]; then
  shift
  exec "$(dirname "$0")/record-sessions.sh" "$@"
fi

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
repo=${1:-$root}
out="$root/bench/compare/recorded.tar.xz"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
raw="$work/recorded.raw"
: >"$raw"

run() {  # run COMMAND [INPUT-FILE]: records COMMAND, typing INPUT-FILE slowly if given
  cmd=$1 input=${2:-}
  (
    if [ -n "$input" ]; then
      sleep 0.5
      # One key every few milliseconds, so the program redraws for each as it would for
      # a person holding a key down.
      while IFS= read -r key; do printf '%b' "$key"; sleep 0.004; done <"$input"
      sleep 0.5
    fi
  ) | env -i PATH=/usr/bin:/bin HOME="$work" TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 \
      COLUMNS=120 LINES=40 script -q -c "stty cols 120 rows 40; cd '$work'; $cmd" /dev/null \
      >>"$raw" 2>/dev/null || true
  printf '%-60.60s %10d\n' "$cmd" "$(stat -c %s "$raw")" >&2
}

keys() {  # keys FILE KEY COUNT [LAST]: COUNT lines of KEY, then LAST
  i=0
  : >"$1"
  while [ $i -lt "$3" ]; do printf '%s\n' "$2" >>"$1"; i=$((i + 1)); done
  [ -z "${4:-}" ] || printf '%s\n' "$4" >>"$1"
}

# Colour listings, long and short, of system folders.
for dir in /usr/bin /usr/lib /usr/share/doc /etc /usr/include; do
  run "ls -la --color=always $dir"
  run "ls --color=always -F $dir"
done
run "ls -laR --color=always /usr/share/doc | head -c 3000000"
run "ls -laR --color=always /usr/lib | head -c 3000000"

# Hyperlinked listings (every name is a file:// link).
for dir in /usr/bin /usr/lib /usr/share/doc /usr/include /usr/share/man/man1; do
  run "ls -la --color=always --hyperlink=always $dir"
  run "ls --color=always --hyperlink=always $dir"
done
run "ls -laR --color=always --hyperlink=always /usr/share/locale | head -c 2000000"

# History with graphs, statistics and coloured diffs.
run "git -C '$repo' --no-pager log --graph --color=always --decorate --stat -n 400"
run "git -C '$repo' --no-pager log --graph --oneline --color=always --all"
run "git -C '$repo' --no-pager log -p --color=always -n 150 | head -c 8000000"
run "git -C '$repo' --no-pager log -p --color=always --word-diff=color --skip=150 -n 150 | head -c 4000000"
run "git -C '$repo' --no-pager log --color=always --format='%C(yellow)%h%Creset %C(blue)%an%Creset %s' -n 2000"

# Man pages formatted for the terminal (bold and underline as SGR).
for page in bash ls tar git find grep sed ssh man less vim perf gdb cmake rsync curl \
  ffmpeg python3 tmux screen awk gawk openssl gpg make valgrind dpkg apt systemctl; do
  run "MAN_KEEP_FORMATTING=1 GROFF_SGR=1 MANWIDTH=120 man -P cat $page 2>/dev/null | head -c 1500000"
done

# Compiler diagnostics in colour.
cat >"$work/broken.cpp" <<'EOF'
#include <map>
#include <string>
#include <vector>
template <typename T> struct Box { T value; int size() const { return value.size(); } };
int main() {
  std::map<std::string, std::vector<int>> m;
  m[3] = "x";
  Box<int> b; b.size();
  std::vector<std::string> v = {1, 2, 3};
  undefined_call(v, m);
  for (auto [k, x] : v) {}
  return "no";
}
EOF
for i in $(seq 1 40); do
  run "g++ -std=c++20 -fdiagnostics-color=always -Wall -Wextra -c broken.cpp -o /dev/null"
  run "gcc -x c -fdiagnostics-color=always -Wall -c broken.cpp -o /dev/null"
done

# Pager redraws: paging forward and back through a long coloured file, and a search.
git -C "$repo" --no-pager log -p --color=always -n 300 >"$work/log.txt" 2>/dev/null || true
keys "$work/less-keys" ' ' 600
keys "$work/less-keys2" 'b' 300 'q'
cat "$work/less-keys2" >>"$work/less-keys"
run "less -R log.txt" "$work/less-keys"
keys "$work/less-keys" '\033[B' 1500 'q'
run "less -R log.txt" "$work/less-keys"

# Editor redraws with syntax colours: scrolling a page and a line at a time.
cat "$root"/src/terminal/*.cpp >"$work/source.cpp"
keys "$work/vim-keys" '\006' 400
keys "$work/vim-keys2" '\005' 1500 ':q!\r'
cat "$work/vim-keys2" >>"$work/vim-keys"
run "vim -u NONE -i NONE -N -c 'syntax on' -c 'set number' -c 'set cursorline' source.cpp" \
  "$work/vim-keys"

# A top-like screen refreshing.
run "top -d 0.05 -n 400 -w 120"

# CJK, emoji and combining text as programs print it.
cat >"$work/unicode.py" <<'EOF'
import random, sys, unicodedata
r = random.Random(7)
def cjk(n): return "".join(chr(r.randrange(0x4E00, 0x9FA0)) for _ in range(n))
def kana(n): return "".join(chr(r.randrange(0x3041, 0x3097)) for _ in range(n))
def hangul(n): return "".join(chr(r.randrange(0xAC00, 0xD7A4)) for _ in range(n))
emoji = ["\U0001F600", "\U0001F680", "\U0001F44D\U0001F3FD", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
         "\U0001F1EF\U0001F1F5", "\u2764\uFE0F", "\U0001F3F3\uFE0F\u200D\U0001F308", "\U0001F9D1\U0001F3FF\u200D\U0001F4BB"]
comb = ["e\u0301", "a\u0308", "n\u0303", "o\u0302\u0323", "\u0915\u094D\u0937", "\u1100\u1161\u11A8"]
out = sys.stdout
for line in range(int(sys.argv[1])):
    kind = line % 5
    if kind == 0: out.write(f"{line:6d} {cjk(30)} {kana(12)}\n")
    elif kind == 1: out.write(f"{line:6d} \x1b[1;33m{hangul(20)}\x1b[0m {cjk(12)}\n")
    elif kind == 2: out.write(f"{line:6d} " + " ".join(r.choice(emoji) for _ in range(24)) + "\n")
    elif kind == 3: out.write(f"{line:6d} " + "".join(r.choice(comb) + r.choice("abcdefgh ") for _ in range(40)) + "\n")
    else: out.write(f"{line:6d} \x1b[38;5;{line % 256}m" + unicodedata.name(chr(0x4E00 + line % 20000), "?") + f"\x1b[m {cjk(20)}\n")
EOF
run "python3 unicode.py 50000"

# Plain text of other kinds: a process table, a package list, file names.
run "ps auxww"
run "dpkg -l | head -c 2000000"
run "find /usr/share -maxdepth 4 | head -c 2000000"

size=$(stat -c %s "$raw")
echo "recorded $size bytes" >&2
XZ_OPT=-9e tar -C "$work" --owner=0 --group=0 --mtime=@0 -cJf "$out" recorded.raw
ls -l "$out" >&2
