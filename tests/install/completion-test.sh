#!/usr/bin/env bash
# The completions of gaugewell-cli, installed where the shells look, run through bash and fish themselves; and
# every command and option of --help offered by them and documented in the manual page.
# Usage: completion-test.sh BUILD_DIR GAUGEWELL_CLI
set -euo pipefail
build_dir=$1 cli=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
# As after an installation: the programs on PATH, the data folder among the XDG ones.
export PATH=$prefix/bin:$PATH XDG_DATA_DIRS=$prefix/share

# bash: bash-completion's loader finds the file by the command's name; then the completion function runs as on
# a Tab press at the end of the line.
bash_complete() {
    bash --norc --noprofile -c '
        source /usr/share/bash-completion/bash_completion
        __load_completion gaugewell-cli || exit 3
        function=$(complete -p gaugewell-cli | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
        COMP_LINE=$1
        COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        "$function" gaugewell-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "
    ' bash "$1"
}

# fish: its start-up files add each XDG data folder's fish/vendor_completions.d; a private home keeps the
# user's own files out. Where nothing starts with the word typed, fish 4 offers what merely holds its letters in
# order (--cap for --a): only completions that start with it count.
fish_complete() {
    HOME=$prefix/home XDG_CONFIG_HOME=$prefix/home/.config XDG_DATA_HOME=$prefix/home/.local/share \
        fish --private -c 'complete --do-complete=$argv[1]' "$1" | cut -f1 |
        awk -v word="${1##* }" 'substr($0, 1, length(word)) == word' | sort | paste -sd " "
}

check() {
    local shell=$1 line=$2 expected=$3 actual
    actual=$("${shell}_complete" "$line") || fail "$shell: completing '$line' failed"
    [[ $actual == "$expected" ]] || fail "$shell: '$line' completes to '$actual', expected '$expected'"
}

for shell in bash fish; do
    check "$shell" "gaugewell-cli st" "status"
    check "$shell" "gaugewell-cli --j" "--json"
    check "$shell" "gaugewell-cli --json --w" ""
    check "$shell" "gaugewell-cli status --c" "--cap"
    check "$shell" "gaugewell-cli watch --a" ""
    check "$shell" "gaugewell-cli history --d" "--days"
    check "$shell" "gaugewell-cli status --d" ""
    check "$shell" "gaugewell-cli history --w" ""
    check "$shell" "gaugewell-cli pr" "prices"
    check "$shell" "gaugewell-cli prices --" "--help --json --version"
    check "$shell" "gaugewell-cli status --b" "--by"
    check "$shell" "gaugewell-cli watch --b" ""
    check "$shell" "gaugewell-cli --waybar --b" ""
    check "$shell" "gaugewell-cli status --by " "model project session"
    check "$shell" "gaugewell-cli history --by " "model project"
    check "$shell" "gaugewell-cli --by m" "model"
    check "$shell" "gaugewell-cli prices --b" ""
    check "$shell" "gaugewell-cli li" "limits"
    check "$shell" "gaugewell-cli limits --d" "--days"
    check "$shell" "gaugewell-cli limits --w" ""
    check "$shell" "gaugewell-cli limits --b" ""
done
check bash "gaugewell-cli " "history limits prices status watch"
check bash "gaugewell-cli --at " ""

# Whatever --help lists, each completion offers and the manual page documents.
mapfile -t words < <("$cli" --help | grep -oE '^  (--[a-z]+|[a-z]+) ' | tr -d ' ')
[[ ${#words[@]} -ge 8 ]] || fail "--help lists only: ${words[*]}"
offered_by_bash=" $(bash_complete "gaugewell-cli ") $(bash_complete "gaugewell-cli -") $(bash_complete "gaugewell-cli history -") "
offered_by_fish=" $(fish_complete "gaugewell-cli ") $(fish_complete "gaugewell-cli -") $(fish_complete "gaugewell-cli history -") "
zsh_file=$(find "$prefix/share/zsh" -name _gaugewell-cli)
manual=$(zcat "$prefix/share/man/man1/gaugewell-cli.1.gz")
for word in "${words[@]}"; do
    [[ $offered_by_bash == *" $word "* ]] || fail "bash does not offer $word"
    [[ $offered_by_fish == *" $word "* ]] || fail "fish does not offer $word"
    grep -qF -- "$word" "$zsh_file" || fail "zsh does not offer $word"
    grep -qF -- "\\fB$word\\fR" <<<"$manual" || fail "the manual page does not describe $word"
done
echo "completions: every check passed"
