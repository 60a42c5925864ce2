#!/usr/bin/env bash
# The completions as the shells use them: the bash one sourced and asked to complete
# command lines, the fish one asked by fish itself, the zsh one read by zsh.
# Usage: completion_test.sh DIR (the folder of completion scripts the build wrote).
set -u
dir=$(cd "$1" && pwd) || exit 1
. "$dir/fillmeter" || exit 1
cd "$(mktemp -d)" || exit 1
mkdir folder
fails=0

# complete WORDS...: what the completion offers for the last word, sorted, on one line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _fillmeter
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

# check WANT WORDS...: the offer is exactly WANT.
check() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: $* -> '$got', want '$want'"
    fails=$((fails + 1))
  fi
}

# contains WORD WORDS...: the offer holds WORD.
contains() {
  local word=$1
  shift
  if [[ " $(complete_words "$@") " != *" $word "* ]]; then
    echo "FAIL: $* does not offer $word"
    fails=$((fails + 1))
  fi
}

for w in --width --sort --all --selftest --logic --theme --geometry --logging --interval \
         --verbose --quiet --help --version --type --exclude-type --json --metrics \
         --output --color --fit --si --bytes --total --render-mode --prerender; do
  contains "$w" fillmeter --
done
# Only words that begin with what was typed.
check "--screenshot --selftest --si --sort" fillmeter --s
check "free name used" fillmeter --sort ""
check "free" fillmeter --sort=free --sort f
check "free" fillmeter --sort = f
check "mock run selftest" fillmeter --logic ""
check "always auto" fillmeter --color = a
check "immediate" fillmeter --render-mode i
check "size" fillmeter --output = si
check "size,used" fillmeter --output = size,us
check "target" fillmeter --output ta
contains nord fillmeter --theme ""
contains github-light fillmeter --theme = github-
check "" fillmeter --width ""
check "folder" fillmeter fol
check "folder" fillmeter --write fol
contains ext4 fillmeter -t ""

# fish's own answers: the value words after the option, one a line before the help.
fish_check() {
  local want=$1 line=$2 got
  got=$(fish -c "source '$dir/fillmeter.fish'; complete -C '$line'" | cut -f1 | sort |
        tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$want" ]; then
    echo "FAIL: fish '$line' -> '$got', want '$want'"
    fails=$((fails + 1))
  fi
}
fish_check "--screenshot --selftest --si --sort" "fillmeter --s"
fish_check "free name used" "fillmeter --sort "
fish_check "--color=always --color=auto --color=never" "fillmeter --color="
fish_check "--output=size" "fillmeter --output=si"
fish_check "mock run selftest" "fillmeter --logic "
if ! zsh -n "$dir/_fillmeter"; then
  echo "FAIL: zsh cannot read _fillmeter"
  fails=$((fails + 1))
fi

if [ "$fails" = 0 ]; then
  echo "completion: all cases passed"
fi
[ "$fails" = 0 ]
