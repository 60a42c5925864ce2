#!/usr/bin/env bash
# The bash completion as a shell uses it: sourced, then asked to complete command lines.
# Usage: completion_test.sh FILE (the completion script the build wrote).
set -u
. "$1" || exit 1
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

if [ "$fails" = 0 ]; then
  echo "completion: all cases passed"
fi
[ "$fails" = 0 ]
