# Sourced by the interactive zsh that zsh_completion_test.zsh runs under a
# pseudo-terminal. It loads the completion system from B64_TEST_FPATH and
# reports to the file B64_TEST_REPORT:
#   registered: NAME   the function compinit named for b64;
#   match: WORD        each candidate the completion functions add (whole,
#                      with what compset moved in front of the word);
#   buffer: [LINE]     the line after Tab, when Ctrl-T ends a case;
#   source: FILE       the file _b64 was loaded from, then;
#   <<done>>           after the setup, and after each case.

PS1='' RPS1=''
# A listing as long as any here is shown without asking first.
LINES=100 COLUMNS=200
fpath=("$B64_TEST_FPATH" $fpath)
autoload -Uz compinit && compinit -u -D
print -r -- "registered: ${_comps[b64]-none}" >>"$B64_TEST_REPORT"

# compadd as the completion functions call it, reporting what it adds: the
# words that match the word being completed, as -O gives them. Calls that
# only ask which words match (-O, -A, -D) add nothing and pass through.
compadd() {
  local -a b64_matches
  if (( ${${argv[1,${argv[(i)(-|--)]}-1]}[(I)-[[:alpha:]]#[OAD]*]} )); then
    builtin compadd "$@"
    return
  fi
  builtin compadd -O b64_matches "$@"
  (( $#b64_matches )) && print -rl -- "match: $IPREFIX"${^b64_matches} >>"$B64_TEST_REPORT"
  builtin compadd "$@"
}

b64-report() {
  print -r -- "buffer: [$BUFFER]" >>"$B64_TEST_REPORT"
  print -r -- "source: ${functions_source[_b64]-}" >>"$B64_TEST_REPORT"
  print -r -- "<<done>>" >>"$B64_TEST_REPORT"
  BUFFER=
}
zle -N b64-report
bindkey '^I' complete-word '^T' b64-report
print -r -- "<<done>>" >>"$B64_TEST_REPORT"
