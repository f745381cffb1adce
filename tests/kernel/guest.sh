#!/bin/busybox sh
# /init of the kernel stage's guests (scripts/ci-kernel.sh boots them): the
# static b64 on a real kernel, through busybox sh. Every run of b64 goes
# through launch (tests/kernel/launch.c), which says how it ended and, on
# MIPS, how many instructions the kernel's FPU emulator ran meanwhile.
# Expected bytes are written here, or given as SHA-256 digests of them.
# Prints "FAIL name; what" for each failure, then "N passed, N failed", then
# the last line the host waits for; then powers the guest off.
#
# From the kernel's command line: b64_guest (the guest's name), b64_neon
# (yes or no: whether the processor must report NEON), b64_memory_limits
# (1: the sweep of memory limits) and b64_read_large (1: read the file past
# 2 GiB to its end, which takes 25 seconds on MIPS).

export PATH=/bin
# Links for the applets this script uses, and no others.
for applet in cat chmod cmp cp cut dd grep head insmod ln losetup mkdir mke2fs mkfifo mount mv od poweroff rm sed \
  sha256sum stat tail tr truncate umount wc; do
  /bin/busybox ln -s busybox "/bin/$applet"
done
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
mount -t debugfs debugfs /sys/kernel/debug
while read -r module; do insmod "/lib/modules/$module.ko" || echo "insmod $module failed"; done </lib/modules/order
cd /tmp || exit 1

passed=0
failed=0
# section NAME: a line in the log, with the guest's uptime.
section() { echo "== $1 ($(cut -d' ' -f1 /proc/uptime) s)"; }
# verdict NAME PROBLEMS: PROBLEMS empty, or "; what went wrong" one or more times.
verdict() {
  if [ -z "$2" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $1$2"
  fi
}

# The kernel's count of instructions its FPU emulator ran, where there is one.
counter=/sys/kernel/debug/mips/fpuemustats/emulated
[ -r "$counter" ] || counter=

# given TEXT: standard input of the next run is TEXT (printf %b escapes).
given() {
  printf '%b' "$1" >/tmp/in
  in=/tmp/in
}

# run [LAUNCH-OPTION...] -- ARG...: b64 with ARGs; standard input from $in
# (a file, or "-" for closed), standard output to $out (a file, or "-");
# standard error in /tmp/err, or closed when $err is "-". Sets $ended, and
# $moved on MIPS.
in=/dev/null
out=/tmp/out
err=/tmp/err
run() {
  options=
  while [ "$1" != -- ]; do
    options="$options $1"
    shift
  done
  shift
  : >/tmp/out
  # shellcheck disable=SC2086  # options are words
  set -- launch -o /tmp/report ${counter:+-c "$counter"} $options /bin/b64 "$@"
  : >/tmp/err
  case "$in,$out,$err" in
    -,*) "$@" <&- >"$out" 2>/tmp/err ;;
    *,-,*) "$@" <"$in" >&- 2>/tmp/err ;;
    *,-) "$@" <"$in" >"$out" 2>&- ;;
    *) "$@" <"$in" >"$out" 2>/tmp/err ;;
  esac
  ended=$(sed -n 1p /tmp/report)
  moved=$(sed -n 's/^counted //p' /tmp/report)
  in=/dev/null
  out=/tmp/out
  err=/tmp/err
}

# same FILE WANT: FILE holds WANT: text (printf %b escapes), @FILE for that
# file's bytes, or #DIGEST for bytes of that SHA-256 digest.
same() {
  case $2 in
    @*) cmp -s "$1" "${2#@}" ;;
    \#*) [ "$(sha256sum <"$1" | cut -d' ' -f1)" = "${2#\#}" ] ;;
    *) printf '%b' "$2" >/tmp/want && cmp -s "$1" /tmp/want ;;
  esac
}

# expect NAME ENDED OUT ERR: the last run ended as ENDED ("exit 1"), wrote
# OUT to standard output and ERR to standard error (see same), and on MIPS
# the FPU emulator ran nothing meanwhile.
expect() {
  problems=
  [ "$ended" = "$2" ] || problems="$problems; ended '$ended', not '$2'"
  same /tmp/out "$3" || problems="$problems; standard output differs ($(wc -c </tmp/out) bytes: $(head -c 60 /tmp/out | od -An -c | head -n 2 | tr -s ' \n' ' '))"
  same /tmp/err "$4" || problems="$problems; standard error: $(head -c 300 /tmp/err | od -An -c | tr -s ' \n' ' ')"
  [ -z "$counter" ] || [ "$moved" = 0 ] || problems="$problems; the FPU emulator ran $moved instructions"
  verdict "$1" "$problems"
}

usage='Usage of /bin/b64:
  -d\t
  -decode
    \tDecode mode. Default is encode mode.
  -i\t
  -ignore-garbage
    \tIgnore unrecognized bytes.
  -w int
    \t (default 76)
  -wrap int
    \tWrap lines during encoding. (default 76)\n'

# ------------------------------------------------------------ the guest itself
section "the guest itself"
if [ "${b64_neon:-}" = yes ] || [ "${b64_neon:-}" = no ]; then
  reported=no
  grep -qw neon /proc/cpuinfo && reported=yes
  problems=
  [ "$reported" = "$b64_neon" ] || problems="; the processor reports NEON: $reported"
  verdict "processor with NEON: $b64_neon" "$problems"
fi
if [ -n "$counter" ]; then
  # The check below can fail: hard-float code moves the count.
  launch -o /tmp/report -c "$counter" /bin/float-work >/dev/null
  moved=$(sed -n 's/^counted //p' /tmp/report)
  problems=
  [ "${moved:-0}" -gt 0 ] || problems="; the FPU emulator count did not move for a hard-float program"
  verdict "FPU emulator count moves for hard-float code" "$problems"
fi

# ------------------------------------------------------------ conversions
section "conversions"
given hello
run -- && expect "encode hello" "exit 0" aGVsbG8= ''
given ''
run -- && expect "encode nothing" "exit 0" '' ''
given xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx
run -- && expect "encode one full line" "exit 0" 'eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4\n' ''
given hello
run -- -w 4 && expect "encode -w 4" "exit 0" 'aGVs\nbG8=\n' ''
given hello
run -- -w 0 && expect "encode -w 0" "exit 0" aGVsbG8= ''
given hello
run -- /tmp/in && expect "encode a named file" "exit 0" aGVsbG8= ''
given aGVsbG8=
run -- -d && expect "decode" "exit 0" hello ''
given 'aGVs\r\nbG8=\n'
run -- -d && expect "decode over CR LF" "exit 0" hello ''
given 'a G\tVs*bG8=%\n'
run -- -d -i && expect "decode -i" "exit 0" hello ''

# Real data: every byte value at every offset of a 256-byte block.
data=/data/bytes
if same "$data" '#4efe2ac4367e746f5086a4c6563dc12683392f160b5af811384d5dafa4f48218'; then
  in=$data
  run -- && expect "encode 64 KiB" "exit 0" '#e0832eddf4573dac575ef9e8140a6655130f5f9ec08e7f15c164e36f4c153b7b' ''
  cp /tmp/out /tmp/bytes.b64
  run -- -w 0 "$data" && expect "encode 64 KiB -w 0" "exit 0" '#31caae9fa1d6df64ff999e1075f4bd699c0312bc3b0a8328c273f45ae551198d' ''
  head -c 65000 "$data" >/tmp/part
  run -- -w 7 /tmp/part && expect "encode 65000 bytes -w 7" "exit 0" '#ff93c19d11ba761ddb4d6375081554652d4c723e83a4d994da60beb0be023a18' ''
  in=/tmp/bytes.b64
  run -- -d && expect "decode 64 KiB" "exit 0" "@$data" ''
  sed 's/..../& !~/g' /tmp/bytes.b64 >/tmp/dirty.b64
  run -- -d -i /tmp/dirty.b64 && expect "decode -i 64 KiB among garbage" "exit 0" "@$data" ''
  head -c 3 "$data" >/tmp/first-group
  run -- -d /tmp/dirty.b64 && expect "decode 64 KiB among garbage without -i" "exit 1" @/tmp/first-group 'invalid base64 input\n'
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do cat "$data"; done >/tmp/big
  run -- /tmp/big && expect "encode 1 MiB" "exit 0" '#c629b5fa83631678f26a305822ffa087a7be1c99216d6150ddb6ac8a92823463' ''
  mv /tmp/out /tmp/big.b64
  in=/tmp/big.b64
  run -- -d && expect "decode 1 MiB" "exit 0" @/tmp/big ''
  rm -f /tmp/big.b64
else
  verdict "the data made on the host" "; /data/bytes is not the 64 KiB expected"
fi

# ------------------------------------------------------------ malformed text
section "malformed text"
while IFS='|' read -r name text want fault; do
  given "$text"
  run -- -d && expect "decode, $name" "exit 1" "$want" "$fault base64 input\n"
done <<'EOF'
bang after a group|aGVs!|hel|invalid
bang first|!aGk=||invalid
bang inside a group|aGVzaG!x|hes|invalid
blank|aGVs bG8=|hel|invalid
nul byte|aGVz\0000aGk=|hes|invalid
high byte|\0200||invalid
equals first|=||invalid
equals first of second group|aGVs=aGk|hel|invalid
equals second|a=||invalid
equals second then more|a===||invalid
only padding|====||invalid
single equals then text|aG=x||invalid
single equals then text after a group|aGVzaG=x|hes|invalid
text after padded group|aGk=aGk=|hi|invalid
text after two-equals group|aG==aGk=|h|invalid
equals after padded group|aGk==|hi|invalid
line break then text after padding|aGk=\r\nx|hi|invalid
blank after padding|aGVsbG8= |hello|invalid
one character|a||truncated
two characters|aG||truncated
two characters one equals|aG=||truncated
two characters one equals and line feed|aG=\n||truncated
three characters after a group|aGVsbG8|hel|truncated
two characters one equals after a group|aGVsaG=|hel|truncated
EOF

# ------------------------------------------------------------ files and streams
section "files and streams"
run -- nope && expect "missing file" "exit 255" '' 'open nope: no such file or directory\n'
run -- -d nope && expect "missing file, decoding" "exit 255" '' 'open nope: no such file or directory\n'
ln -s loop /tmp/loop
run -- loop && expect "symbolic link loop" "exit 255" '' 'open loop: too many levels of symbolic links\n'
echo hello >/tmp/secret
chmod 0 /tmp/secret
run -u 1000 -- secret && expect "file without read permission" "exit 255" '' 'open secret: permission denied\n'
mkdir /tmp/sub
run -- sub && expect "directory" "exit 1" '' 'read sub: is a directory\n'
run -- -d -i sub/ && expect "directory, decoding" "exit 1" '' 'read sub/: is a directory\n'
in=/tmp/sub
run -- && expect "directory as standard input" "exit 1" '' 'read standard input: is a directory\n'
in=/tmp/sub
run -- -d && expect "directory as standard input, decoding" "exit 1" '' 'read standard input: is a directory\n'
run -- /proc/self/mem && expect "file whose read fails" "exit 1" '' 'read /proc/self/mem: input/output error\n'
run -- -d /proc/self/mem && expect "file whose read fails, decoding" "exit 1" '' 'read /proc/self/mem: input/output error\n'
given hello
out=/dev/full
run -- && expect "/dev/full" "exit 1" '' 'write standard output: no space left on device\n'
given aGVsbG8=
out=/dev/full
run -- -d && expect "/dev/full, decoding" "exit 1" '' 'write standard output: no space left on device\n'
given hello
out=-
run -- && expect "closed standard output" "exit 1" '' 'write standard output: bad file descriptor\n'
given aGVsbG8=
out=-
run -- -d && expect "closed standard output, decoding" "exit 1" '' 'write standard output: bad file descriptor\n'
in=-
run -- && expect "closed standard input" "exit 1" '' 'read standard input: bad file descriptor\n'
in=-
run -- -d -i && expect "closed standard input, decoding" "exit 1" '' 'read standard input: bad file descriptor\n'
given hello
cp /tmp/in /tmp/named
in=-
run -- /tmp/named && expect "closed standard input, file named" "exit 0" aGVsbG8= ''
# With standard error closed a failure still has its status, and the
# output nothing of the message.
err=-
run -- nope && expect "closed standard error, missing file" "exit 255" '' ''
given hello
err=-
run -- && expect "closed standard error, encoding" "exit 0" aGVsbG8= ''
err=-
run -- -w -3 && expect "closed standard error, negative width" "exit 254" '' ''

# ------------------------------------------------------------ command line
section "command line"
run -- -h && expect "-h" "exit 2" '' "$usage"
run -- --help=x && expect "--help=x" "exit 2" '' "$usage"
run -- -x && expect "-x" "exit 2" '' "flag provided but not defined: -x\n$usage"
run -- ---d && expect "---d" "exit 2" '' "bad flag syntax: ---d\n$usage"
run -- -w && expect "-w without a value" "exit 2" '' "flag needs an argument: -w\n$usage"
run -- -d=yes && expect "-d=yes" "exit 2" '' "invalid boolean value \"yes\" for -d: parse error\n$usage"
run -- --wrap=x && expect "--wrap=x" "exit 2" '' "invalid value \"x\" for flag -wrap: parse error\n$usage"
run -- -w 2147483648 && expect "-w 2147483648" "exit 2" '' "invalid value \"2147483648\" for flag -w: value out of range\n$usage"
given hello
run -- -w -3 && expect "-w -3" "exit 254" '' 'invalid wrap size: -3'

# ------------------------------------------------------------ broken pipes
section "broken pipes"
# The parent's setting reaches the program across execve on this kernel.
launch -s blocked /bin/grep SigBlk /proc/self/status >/tmp/status
problems=
grep -q '^SigBlk:.*1000$' /tmp/status || problems="; $(cat /tmp/status)"
verdict "SIGPIPE blocked across execve" "$problems"
launch -s ignored /bin/grep SigIgn /proc/self/status >/tmp/status
problems=
grep -q '^SigIgn:.*1000$' /tmp/status || problems="; $(cat /tmp/status)"
verdict "SIGPIPE ignored across execve" "$problems"

head -c 1048576 /tmp/big >/tmp/mebibyte
for mode in default ignored blocked; do
  given hello
  run -s $mode -b 1 -- && expect "broken standard output, SIGPIPE $mode" "signal 13" '' ''
  given aGVsbG8=
  run -s $mode -b 1 -- -d && expect "broken standard output, decoding, SIGPIPE $mode" "signal 13" '' ''
  in=/tmp/mebibyte
  run -s $mode -b 1 -- -w 0 && expect "broken standard output, 1 MiB, SIGPIPE $mode" "signal 13" '' ''
  run -s $mode -b 2 -- -h && expect "broken standard error, -h, SIGPIPE $mode" "signal 13" '' ''
  run -s $mode -b 2 -- -x && expect "broken standard error, -x, SIGPIPE $mode" "signal 13" '' ''
  run -s $mode -b 2 -- nope && expect "broken standard error, missing file, SIGPIPE $mode" "signal 13" '' ''
  given hello
  run -s $mode -b 2 -- -w -3 && expect "broken standard error, -w -3, SIGPIPE $mode" "signal 13" '' ''
  given '!'
  run -s $mode -b 2 -- -d && expect "broken standard error, invalid text, SIGPIPE $mode" "signal 13" '' ''
done

# ------------------------------------------------------------ memory limits
section "memory limits"
# Each limit from one too small for the program's image, a page at a time,
# until four in a row convert: the run never starts, or it ends with "out
# of memory" and status 1 having written nothing, or it converts; in that
# order as the limit grows, each seen.
memory_limits() {
  text=$1 want=$2
  shift 2
  problems=
  stage=0 # 0 not started, 1 out of memory, 2 converted
  seen=
  converted=0
  kib=96
  while [ $kib -le 2048 ] && [ $converted -lt 4 ]; do
    given "$text"
    run -v $kib -- "$@"
    now=
    case $ended in
      "not started: signal 11" | "exec failed: errno 12") now=0 ;;
      "exit 1") [ ! -s /tmp/out ] && same /tmp/err 'out of memory\n' && now=1 ;;
      "exit 0") same /tmp/out "$want" && [ ! -s /tmp/err ] && now=2 ;;
    esac
    if [ -z "$now" ]; then
      problems="$problems; at $kib KiB: ended '$ended', wrote $(wc -c </tmp/out) bytes, said '$(head -c 100 /tmp/err)'"
    elif [ "$now" -lt "$stage" ]; then
      problems="$problems; at $kib KiB: '$ended' after a run that got further"
    else
      [ "$now" = "$stage" ] || echo "memory limits, ${*:-encoding}: outcome $now from $kib KiB"
      stage=$now
      seen="$seen$now"
    fi
    if [ "$now" = 2 ]; then converted=$((converted + 1)); else converted=0; fi
    [ -z "$counter" ] || [ "${moved:-0}" = 0 ] || problems="$problems; at $kib KiB the FPU emulator ran $moved instructions"
    kib=$((kib + 4))
  done
  for class in 0 1 2; do
    case $seen in *$class*) ;; *) problems="$problems; no limit gave outcome $class (0 not started, 1 out of memory, 2 converted)" ;; esac
  done
  verdict "memory limits from 96 KiB to $((kib - 4)) KiB, ${*:-encoding}" "$problems"
}
if [ "${b64_memory_limits:-}" = 1 ]; then
  memory_limits hello aGVsbG8=
  memory_limits aGVsbG8= hello -d
  memory_limits 'aG Vs bG 8=' hello -d -i
fi

# ------------------------------------------------------------ a file past 2 GiB
section "a file past 2 GiB"
# On ext2 over a loop device, on a sparse file in memory, with text at its
# start, across 2 GiB and at its end.
two_gib=2147483648
# 2 GiB and 16,383 bytes: the text that encodes it fills 43,691 blocks of
# 64 KiB, and ends in a group of two bytes and one "=".
size=$((two_gib + 16383))
problems=
if truncate -s 3G /tmp/disk && losetup /dev/loop0 /tmp/disk && mke2fs -q -N 64 -m 0 /dev/loop0 >/dev/null &&
  mkdir -p /mnt && mount -t ext2 /dev/loop0 /mnt; then
  printf aGVs >/mnt/large
  printf bG8g | dd of=/mnt/large bs=1 seek=$((two_gib - 2)) conv=notrunc 2>/dev/null
  printf 'd29ybGQ=' | dd of=/mnt/large bs=1 seek=$((size - 8)) conv=notrunc 2>/dev/null
  made=$(stat -c %s /mnt/large)
  [ "$made" = "$size" ] || problems="; the file holds $made bytes"
  verdict "a sparse file past 2 GiB on ext2 over a loop device" "$problems"
  # Opening and the first read: a fault after the first group ends the run.
  printf '!' | dd of=/mnt/large bs=1 seek=4 conv=notrunc 2>/dev/null
  run -- -d /mnt/large && expect "open a file past 2 GiB" "exit 1" hel 'invalid base64 input\n'
  printf '\0' | dd of=/mnt/large bs=1 seek=4 conv=notrunc 2>/dev/null
  if [ "${b64_read_large:-}" = 1 ]; then
    # Encoded whole: the length of the text, in whole blocks, says how many
    # bytes were read, its end which bytes came last.
    mkfifo /tmp/text
    dd bs=65536 iflag=fullblock </tmp/text 2>/tmp/count | tail -c 16 >/tmp/end &
    # Not counted: the FPU emulator count is the whole system's, and dd and
    # tail, built for hard float, run beside b64.
    fpu_counter=$counter
    counter=
    out=/tmp/text
    run -- -w 0 /mnt/large && expect "read a file past 2 GiB" "exit 0" '' ''
    wait
    counter=$fpu_counter
    problems=
    grep -qx '43691+0 records in' /tmp/count || problems="; the text is not 43,691 blocks: $(head -n 1 /tmp/count)"
    same /tmp/end AAAAZDI5eWJHUT0= || problems="$problems; the text ends in '$(cat /tmp/end)'"
    verdict "read a file past 2 GiB to its end" "$problems"
  fi
  umount /mnt
  losetup -d /dev/loop0
else
  verdict "a sparse file past 2 GiB on ext2 over a loop device" "; could not make the file system"
fi
rm -f /tmp/disk

section "end"
echo "${b64_guest:-guest}: $passed passed, $failed failed"
echo "kernel stage: the guest ran to its end"
poweroff -f
