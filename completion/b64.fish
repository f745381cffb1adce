# Fish completion for b64, installed as
# share/fish/vendor_completions.d/b64.fish (fish loads it the first time b64
# is completed), or copied to ~/.config/fish/completions/.
#
# It follows how b64 reads its command line: options, each after one or two
# dashes, come first; the first argument that is not an option (a file name,
# or "-" for standard input) ends them, and so does "--". -w and -wrap take a
# number, as the next argument or after "=", and offer only numbers; the
# other options take true or false after "=". Anywhere else a file name.

# What the word at the cursor is: "width" (the value of -w given as the next
# argument), "value" (an option's value after "="), "option", or "file".
# fish itself completes no option after "--" whatever this says, nor would
# b64 take one there: "-w --" gives the width "--", which it refuses.
function __b64_word_kind
    set -l args (commandline -opc)[2..-1]
    set -l word (commandline -ct)
    set -l wants_width false
    for arg in $args
        if $wants_width
            set wants_width false
            continue
        end
        if test "x$arg" = x--; or test (string length -- "$arg") -lt 2; or not string match -q -- '-*' "$arg"
            echo file
            return
        end
        set -l name (string replace -r -- '^--?' '' "$arg")
        if contains -- $name w wrap
            set wants_width true
        end
    end
    if $wants_width
        echo width
    else if string match -q -- '-*=*' "$word"
        echo value
    else if string match -q -- '-*' "$word"
        echo option
    else
        echo file
    end
end

function __b64_at -a kind
    test (__b64_word_kind) = $kind
end

# The widths offered, each after the text given (an option and "=", or none).
function __b64_widths -a lead
    printf '%s\t%s\n' "$lead"0 'one line, no line feed at the end' "$lead"76 'the default'
end

# The values an option may take after "=", written out whole (fish matches
# them against the whole word).
function __b64_values
    set -l option (string replace -r -- '=.*' '' (commandline -ct))
    switch (string replace -r -- '^--?' '' $option)
        case w wrap
            __b64_widths $option=
        case d decode i ignore-garbage
            printf '%s\n' $option=true $option=false
    end
end

# Where an option or a value is wanted, no file.
complete -c b64 -n 'not __b64_at file' -f

complete -c b64 -n '__b64_at option' -o d -o decode -l decode -d 'Decode base64 text instead of encoding'
complete -c b64 -n '__b64_at option' -o i -o ignore-garbage -l ignore-garbage -d 'When decoding, skip bytes outside the alphabet'
complete -c b64 -n '__b64_at option' -o w -o wrap -l wrap -d 'Line width when encoding (default 76)'
complete -c b64 -n '__b64_at option' -o h -o help -l help -d 'Print the usage text'

complete -c b64 -n '__b64_at width' -a '(__b64_widths)'
complete -c b64 -n '__b64_at value' -a '(__b64_values)'
