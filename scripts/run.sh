#!/usr/bin/env bash
# Builds both programs and runs one of them (modupd4620 unless the first
# argument names modupd2520):
#
#   bash scripts/run.sh                       window; without a display the
#                                             main job "modupd4620 update"
#   bash scripts/run.sh --production          window in production mode
#   bash scripts/run.sh produce --serial=1234 production sequence, no window
#   bash scripts/run.sh modupd2520 produce    modupd2520's sequence
#
# When neither an FTDI USB device nor a parallel port is present the program
# runs on the simulated station: --simulate is added unless one is given
# (with or without other options). The simulated station runs in a scratch
# working directory outside the checkout, with a settings file that names
# the sample "BOOT" files of build/bin/; a job there also records its
# programming lines as a VCD trace (PulseView, GTKWave), whose path is
# printed at the end. On real adapters the program runs in the caller's
# working directory, whose settings file it uses as an operator's station
# does. Without a display (no X11 or Wayland session) a command runs as it
# is, and no command means the main job: "update" (modupd4620) or "produce"
# (modupd2520). The exit status is the program's.
set -euo pipefail
caller=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh >&2

program=modupd4620
if [[ ${1:-} == modupd4620 || ${1:-} == modupd2520 ]]; then
  program=$1
  shift
fi
bin=$root/build/bin/$program

hardware=0
for v in /sys/bus/usb/devices/*/idVendor; do
  [[ -r $v && $(cat "$v") == 0403 ]] && hardware=1
done
compgen -G "/dev/parport*" >/dev/null && hardware=1

# Paths the caller gives are the caller's, whatever directory the program
# runs in.
args=()
simulate=0
for a in "$@"; do
  case $a in
    --boot=[!/]*) a="--boot=$caller/${a#--boot=}" ;;
    --trace=[!/]*) a="--trace=$caller/${a#--trace=}" ;;
  esac
  [[ $a == --simulate || $a == --simulate=* ]] && simulate=1
  args+=("$a")
done
if ((hardware == 0 && simulate == 0)); then
  echo "No adapter found: running on the simulated station." >&2
  args+=(--simulate)
  simulate=1
fi

command=""
[[ ${#args[@]} -gt 0 && ${args[0]} != -* ]] && command=${args[0]}
display=0
[[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]] && display=1
window=1
if [[ -n $command ]]; then
  window=0
else
  render=0
  for a in "${args[@]}"; do
    case $a in --render=* | --help | -h | --version) render=1 ;; esac
  done
  if ((display == 0 && render == 0)); then
    # No window without a display: the program's main job instead, without
    # the window's own options.
    [[ $program == modupd4620 ]] && command=update || command=produce
    kept=()
    for a in "${args[@]}"; do
      [[ $a == --production ]] || kept+=("$a")
    done
    args=("$command" "${kept[@]}")
    window=0
    echo "No display: running \"$program $command\" instead of the window." >&2
  fi
fi

workdir=$caller
if ((simulate)); then
  workdir=$(mktemp -d "${TMPDIR:-/tmp}/korv-run.XXXXXX")
  printf '[Form_Param]\r\nEdit2=%s\r\nEdit5=%s\r\n' \
    "$root/build/bin/Boot4620.HEX" "$root/build/bin/Boot452.HEX" >"$workdir/$program.ini"
  trace=0
  for a in "${args[@]}"; do [[ $a == --trace=* ]] && trace=1; done
  if ((window == 0 && trace == 0)); then
    args+=("--trace=$workdir/$program-$command.vcd")
  fi
fi

cd "$workdir"
set +e
"$bin" "${args[@]}"
status=$?
set -e
if ((simulate)); then
  if ((window)); then
    rm -rf "$workdir"
  elif [[ -f $workdir/$program-$command.vcd ]]; then
    echo "Trace of the programming lines: $workdir/$program-$command.vcd" >&2
    echo "  (PulseView or GTKWave; the chip's decoded transactions in $program-$command.vcd.log)" >&2
  fi
fi
exit $status
