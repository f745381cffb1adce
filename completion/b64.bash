# Bash completion for b64, installed as
# share/bash-completion/completions/b64 (loaded on first use by the
# bash-completion package, or sourced by hand). It needs nothing from that
# package.
#
# It follows how b64 reads its command line: options, each after one or two
# dashes, come first; the first argument that is not an option (a file name,
# or "-" for standard input) ends them, and so does "--". -w and -wrap take a
# number, as the next argument or after "=", and offer only numbers; the
# other options take true or false after "=". Anywhere else a file name.

# The words before the cursor, split at blanks: COMP_WORDS cannot be used
# as it is, since bash also splits it at "=" and ":".
_b64_words() {
  local line=${COMP_LINE:0:COMP_POINT}
  read -ra _b64_line_words <<<"$line"
  # A blank before the cursor starts a new, empty word.
  [[ $line == *[[:blank:]] ]] && _b64_line_words+=("")
  [ ${#_b64_line_words[@]} -eq 0 ] && _b64_line_words=("")
  return 0
}

# Sets COMPREPLY to those of the candidates that begin with the word being
# completed, less what bash keeps of it: the word up to its last character
# from COMP_WORDBREAKS ("=" in --wrap=7).
_b64_reply() {
  local word=$1 kept=$1 candidate
  shift
  local breaks=${COMP_WORDBREAKS//[[:space:]]/}
  if [ -n "$breaks" ]; then
    local tail=${word##*["$breaks"]}
    kept=${word:0:${#word}-${#tail}}
  else
    kept=
  fi
  COMPREPLY=()
  for candidate in "$@"; do
    [[ $candidate == "$word"* ]] && COMPREPLY+=("${candidate:${#kept}}")
  done
  return 0
}

_b64_files() {
  local word=$1
  compopt -o filenames 2>/dev/null  # quoting, and a slash after folders
  local IFS=$'\n'
  # shellcheck disable=SC2207  # one file name a line
  COMPREPLY=($(compgen -f -- "$word"))
  _b64_reply "$word" "${COMPREPLY[@]}"
}

_b64() {
  local _b64_line_words
  _b64_words
  local -a words=("${_b64_line_words[@]}")
  local last=$((${#words[@]} - 1))
  local word=${words[last]}
  local wrap_names=" w wrap " bool_names=" d decode i ignore-garbage "

  # Where the options end, and whether the word is the value of -w.
  local i arg name in_options=true wants_number=false
  for ((i = 1; i < last; i++)); do
    arg=${words[i]}
    if $wants_number; then
      wants_number=false
      continue
    fi
    if [ "$arg" = -- ] || [ ${#arg} -lt 2 ] || [ "${arg:0:1}" != - ]; then
      in_options=false
      break
    fi
    name=${arg#-}
    name=${name#-}
    [[ $name != *=* && $wrap_names == *" $name "* ]] && wants_number=true
  done

  if ! $in_options; then
    _b64_files "$word"
  elif $wants_number; then
    _b64_reply "$word" 0 76
  elif [[ $word == -* && $word == *=* ]]; then
    local option=${word%%=*}
    name=${option#-}
    name=${name#-}
    if [[ $wrap_names == *" $name "* ]]; then
      _b64_reply "$word" "$option=0" "$option=76"
    elif [[ $bool_names == *" $name "* ]]; then
      _b64_reply "$word" "$option=true" "$option=false"
    else
      COMPREPLY=()
    fi
  elif [[ $word == --* ]]; then
    _b64_reply "$word" --decode --help --ignore-garbage --wrap
  elif [[ $word == -* ]]; then
    _b64_reply "$word" -d -decode -h -help -i -ignore-garbage -w -wrap
  else
    _b64_files "$word"
  fi
  return 0
}

complete -F _b64 b64
