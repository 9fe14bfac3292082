#!/bin/sh
# Records the replay fixtures: each session runs under script(1) on a pseudo-terminal of
# 80x24 with TERM=xterm-256color, and everything the programs wrote is kept as
# tests/fixtures/terminal/replay/NAME.raw. The expected screens (NAME.txt) are written by
# hand-checked runs of vt-replay, not by this script; see `check` below.
#
#   tools/replay/record-fixtures.sh          record every session again
#   tools/replay/record-fixtures.sh check    show each fixture as tmux draws it in an
#                                            80x24 pane, to compare with NAME.txt
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out="$here/../../tests/fixtures/terminal/replay"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # run NAME COMMAND [INPUT]: records COMMAND; INPUT is typed after a second
  name=$1 cmd=$2 input=${3:-}
  (
    if [ -n "$input" ]; then sleep 1; printf '%b' "$input"; sleep 1; fi
  ) | env -i PATH=/usr/bin:/bin HOME="$work" TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 \
      COLUMNS=80 LINES=24 script -q -c "stty cols 80 rows 24; cd '$work'; $cmd" /dev/null \
      >"$out/$name.raw"
}

if [ "${1:-}" = check ]; then
  for raw in "$out"/*.raw; do
    name=$(basename "$raw" .raw)
    tmux -L vt-replay-check new-session -d -x 80 -y 24 -s "$name" \
      "stty raw -echo; cat '$raw'; sleep 30"
    sleep 1
    echo "=== $name"
    tmux -L vt-replay-check capture-pane -p -t "$name"
    tmux -L vt-replay-check display -p -t "$name" 'cursor #{e|+:#{cursor_y},1} #{e|+:#{cursor_x},1}'
    tmux -L vt-replay-check kill-session -t "$name"
  done
  exit 0
fi

mkdir -p "$out"

# A small directory of every kind ls colours differently.
mkdir -p "$work/demo/docs" "$work/demo/src"
touch "$work/demo/README.md" "$work/demo/notes.txt" "$work/demo/archive.tar.gz"
printf '#!/bin/sh\n' >"$work/demo/build.sh" && chmod +x "$work/demo/build.sh"
ln -s notes.txt "$work/demo/link-to-notes"
ln -s missing "$work/demo/broken-link"
printf 'line %s\n' $(seq 1 60) >"$work/lines.txt"

run ls_color 'eval "$(dircolors -b)"; printf "\$ ls --color=always demo\r\n"; ls --color=always demo; printf "\$ "'

run printf_sgr 'printf "\033[1;31mbold red\033[0m plain \033[4munder\033[24m \033[7mreverse\033[27m\r\n";
printf "\033[38;5;208m256-colour\033[38;2;10;200;30m rgb\033[m\033[K\r\n";
printf "tab\tstops\tline\r\n";
printf "overwrite me\rOVER\r\n";
printf "\033[6;10Hat row 6 col 10\033[2Aup two\033[3Bdown three\033[30Gcol 30\r\n";
printf "abcdef\033[3D\033[2@XY\033[1P\r\n";
printf "wide \344\270\255\346\226\207 and e\314\201\r\n";
printf "%s\r\n" "a line long enough to wrap past the eightieth column of the terminal, twice over if need be";
printf "\033[1;80H|\033[24;1H"'

run tput_clear 'printf "gone after clear\r\n"; tput clear; tput cup 2 4; printf "at row 3 col 5";
tput cup 10 0; tput bold; printf "bold"; tput sgr0; printf " normal"; tput cup 5 30; printf "x";
tput cub1; tput cub1; printf "<"; tput cup 20 0; tput el; printf "row 21"; tput home; printf "home"'

run seq_scrollback 'seq 1 40'

# Long lines that soft-wrap at 80 columns, with a wide character on the way; replayed with
# --resize to check reflow on real output.
run wrap_reflow 'printf "%s\r\n" "first: a line long enough to wrap past the eightieth column of this terminal, once";
printf "second \344\270\255\346\226\207 %s\r\n" "$(seq -s " " 1 40)"; printf "short\r\n"; printf "\$ "'
cp "$out/wrap_reflow.raw" "$out/wrap_reflow_wide.raw"

# less on the alternate screen: a page forward and a search, then it is killed before it
# can leave, so the capture ends on the alternate screen.
run less_alt 'timeout --foreground -s KILL 3 less lines.txt' ' /line 42\r'

# vi on the alternate screen, quitting back to the shell output it covered.
run vi_edit 'printf "before vi\r\n"; vi -u NONE -i NONE -N new.txt; printf "after vi\r\n"' \
  'ihello from vi\033:wq\r'

ls -l "$out"
