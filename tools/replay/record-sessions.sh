#!/bin/sh
# Records the sessions corpus of bench_compare (run as `record-corpus.sh sessions`): each
# full-screen program is started under script(1) on a pseudo-terminal of COLSxROWS with
# TERM=xterm-256color and driven by keys typed a few tens of milliseconds apart, as a
# person holding or tapping keys does; all it wrote is kept as NAME-COLSxROWS.raw. The
# files go, xz-compressed, into bench/compare/sessions.tar.xz.
#
#   tools/replay/record-sessions.sh [REPO]
#
# Needs vim, neovim, htop, procps (top), mc, less, man-db, tmux, dialog, whiptail, git,
# bash and vttest (Debian packages of the same names); none is needed to run the
# benchmark.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
repo=${1:-$root}
out="$root/bench/compare/sessions.tar.xz"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sessions" "$work/home"

# Files the sessions show.
cat "$root"/src/terminal/*.cpp >"$work/home/source.cpp"
git -C "$repo" --no-pager log -p --color=always -n 200 >"$work/home/log.txt" 2>/dev/null || true

# Key scripts: one key (printf %b) per line; a line "@N" waits N seconds instead.
k() {  # k FILE KEY COUNT: appends COUNT lines of KEY
  i=0
  while [ $i -lt "$3" ]; do printf '%s\n' "$2" >>"$1"; i=$((i + 1)); done
}
typed() {  # typed FILE TEXT: appends TEXT one character a line
  printf '%s' "$2" | fold -w1 >>"$1"
  printf '\n' >>"$1"
}

keys="$work/keys"
mkdir -p "$keys"

# vim and nvim: three windows, paging, scrolling a line at a time, a search, window moves.
for ed in vim nvim; do
  f="$keys/$ed"
  : >"$f"
  echo @1 >>"$f"
  typed "$f" ':vsplit'
  echo '\r' >>"$f"
  typed "$f" ':split'
  echo '\r' >>"$f"
  k "$f" '\006' 25
  k "$f" '\027w' 1
  k "$f" '\005' 80
  k "$f" '\027w' 1
  typed "$f" '/Result'
  echo '\r' >>"$f"
  k "$f" 'n' 25
  k "$f" '\002' 10
  k "$f" 'j' 60
  typed "$f" ':qa!'
  echo '\r' >>"$f"
done

f="$keys/htop"
: >"$f"
echo @2 >>"$f"
k "$f" '\033[B' 30
k "$f" 't' 1
echo @1 >>"$f"
k "$f" '\033[B' 30
k "$f" 'P' 1
echo @1 >>"$f"
k "$f" 'M' 1
echo @1 >>"$f"
k "$f" 'q' 1

f="$keys/mc"
: >"$f"
echo @2 >>"$f"
k "$f" '\033[B' 40
k "$f" '\t' 1
k "$f" '\033[B' 40
k "$f" '\033[6~' 5
k "$f" '\033[5~' 5
k "$f" '\t' 1
k "$f" '\033[H' 1
k "$f" '\033[B' 3
k "$f" '\r' 1
k "$f" '\033[B' 30
echo @1 >>"$f"
k "$f" '\033[21~' 1
echo @1 >>"$f"
k "$f" '\r' 1

f="$keys/less"
: >"$f"
echo @1 >>"$f"
k "$f" ' ' 120
k "$f" 'b' 40
typed "$f" '/commit'
echo '\r' >>"$f"
k "$f" 'n' 40
k "$f" '\033[B' 200
k "$f" 'q' 1

f="$keys/man"
: >"$f"
echo @2 >>"$f"
k "$f" ' ' 80
typed "$f" '/builtin'
echo '\r' >>"$f"
k "$f" 'n' 30
k "$f" 'k' 100
k "$f" 'q' 1

f="$keys/gitlog"
: >"$f"
echo @1 >>"$f"
k "$f" ' ' 100
k "$f" '\033[B' 150
k "$f" 'q' 1

f="$keys/tmux"
: >"$f"
echo @8 >>"$f"
echo '\002:kill-server\r' >>"$f"

f="$keys/dialog"
: >"$f"
echo @4 >>"$f"
k "$f" '\033[B' 12
k "$f" '\r' 1
echo @1 >>"$f"
k "$f" ' \033[B' 10
k "$f" '\r' 1
echo @1 >>"$f"
k "$f" '\033[B' 15
k "$f" '\r' 1
echo @1 >>"$f"
k "$f" '\033[B' 12
k "$f" '\t' 1
k "$f" '\r' 1

f="$keys/shell"
: >"$f"
echo @1 >>"$f"
for cmd in 'ls --color=auto -la /usr/share' 'cd /usr/lib' 'ls --color=auto -F' \
  "git -C '$repo' --no-pager log --oneline --graph --color -n 40" 'cd ~' \
  'grep -rn --color=auto include /usr/include/stdio.h | head -30' \
  'for i in 1 2 3 4 5; do echo "round $i"; ls --color=auto /usr/bin | head -20; done' \
  'history' 'exit'; do
  typed "$f" "$cmd"
  echo '\r' >>"$f"
  echo @0.3 >>"$f"
done

f="$keys/vttest"
: >"$f"
echo @1 >>"$f"
for menu in 1 2; do
  typed "$f" "$menu"
  echo '\r' >>"$f"
  echo @0.5 >>"$f"
  i=0
  while [ $i -lt 16 ]; do
    echo '\r' >>"$f"
    echo @0.3 >>"$f"
    i=$((i + 1))
  done
done
typed "$f" '0'
echo '\r' >>"$f"

# Scripts the sessions run.
cat >"$work/home/dialogs.sh" <<'EOF'
i=0
while [ $i -le 100 ]; do echo $i; i=$((i + 2)); sleep 0.03; done |
  dialog --title "Copying" --gauge "Copying files..." 10 60 0
items=""
for n in $(seq 1 30); do items="$items $n item-$n"; done
dialog --title "Menu" --menu "Pick one" 20 60 12 $items
dialog --checklist "Choose" 20 60 12 a alpha off b beta on c gamma off d delta off \
  e epsilon off f zeta off g eta off h theta off i iota on j kappa off k lambda off
whiptail --title "Whiptail" --menu "Pick one" 20 60 12 $items
whiptail --title "Radio" --radiolist "One of" 20 60 12 a alpha off b beta on c gamma off \
  d delta off e epsilon off f zeta off g eta off h theta off i iota off j kappa off k l off \
  m mu off n nu off
clear
EOF
cat >"$work/home/tmux.sh" <<'EOF'
tmux -S "$HOME/tmux-$COLUMNS.sock" -f /dev/null new-session "top -d 0.3" \; \
  split-window -h "while :; do ls -la --color=always /usr/bin | head -60; sleep 0.1; done" \; \
  split-window -v "i=0; while :; do echo line \$i; i=\$((i + 1)); sleep 0.004; done" \; \
  select-pane -t 0 \; \
  split-window -v "vim -n -u NONE -i NONE -N -c 'syntax on' -c 'set number' source.cpp"
EOF

session() {  # session NAME COLS ROWS COMMAND: records COMMAND driven by $keys/NAME
  name=$1 cols=$2 rows=$3 cmd=$4
  (
    if [ -f "$keys/$name" ]; then
      while IFS= read -r key; do
        case $key in
          @*) sleep "${key#@}" ;;
          *) printf '%b' "$key"; sleep 0.03 ;;
        esac
      done <"$keys/$name"
    fi
    sleep 1
  ) | env -i PATH=/usr/bin:/bin HOME="$work/home" TERM=xterm-256color LANG=C.UTF-8 \
      LC_ALL=C.UTF-8 COLUMNS="$cols" LINES="$rows" PAGER=less MANPAGER=less LESS= \
      PS1='\[\e[1;32m\]\u@\h\[\e[0m\]:\[\e[1;34m\]\w\[\e[0m\]\$ ' \
      timeout -k 2 60 script -q -c "stty cols $cols rows $rows; cd '$work/home'; $cmd" /dev/null \
      >"$work/sessions/$name-${cols}x${rows}.raw" 2>/dev/null || true
  # The tmux server outlives a client that the timeout stopped.
  [ "$name" != tmux ] || tmux -S "$work/home/tmux-$cols.sock" kill-server 2>/dev/null || true
  printf '%-24s %10d\n' "$name-${cols}x${rows}" "$(stat -c %s "$work/sessions/$name-${cols}x${rows}.raw")" >&2
}

record_size() {  # record_size COLS ROWS: every session at one size
  c=$1 r=$2
  session vim "$c" "$r" "vim -n -u NONE -i NONE -N -c 'syntax on' -c 'set number' -c 'set cursorline' -c 'set laststatus=2' source.cpp"
  session nvim "$c" "$r" "nvim -n --clean -c 'syntax on' -c 'set number' -c 'set cursorline' source.cpp"
  session htop "$c" "$r" "htop -d 3"
  session top "$c" "$r" "top -d 0.1 -n 60"
  session mc "$c" "$r" "mc --nosubshell /usr/share/doc /usr/lib"
  session less "$c" "$r" "less -R log.txt"
  session man "$c" "$r" "man bash"
  session gitlog "$c" "$r" "git -C '$repo' -c core.pager='less -R' log --graph --color=always --decorate --all --stat"
  session tmux "$c" "$r" "sh tmux.sh"
  session dialog "$c" "$r" "sh dialogs.sh"
  session shell "$c" "$r" "bash --norc --noprofile -i"
  session vttest "$c" "$r" "vttest"
}

# The three sizes at once (each session has its own files and tmux socket).
record_size 80 24 &
record_size 120 40 &
record_size 200 60 &
wait

XZ_OPT=-9e tar -C "$work" --owner=0 --group=0 --mtime=@0 --sort=name -cJf "$out" sessions
ls -l "$out" >&2
