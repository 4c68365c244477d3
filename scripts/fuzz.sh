#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs one of them for the
# given number of seconds:
#
#   bash scripts/fuzz.sh hex_reader 600
#   bash scripts/fuzz.sh container 600
#   bash scripts/fuzz.sh settings 600
#   bash scripts/fuzz.sh batch_command_line 600
#
# The fuzzer starts from the seeds in fuzz/corpus/TARGET/ and keeps the
# inputs it finds in build-fuzz/corpus/TARGET/ (the seeds in the tree are
# not touched). An input that breaks a property or crashes is saved as
# build-fuzz/artifacts/TARGET-crash-*; rerun it with
#   build-fuzz/bin/korv_fuzz_TARGET FILE
# and add it to fuzz/corpus/TARGET/ once it is mended, so every test run
# replays it. Further libFuzzer options may follow the seconds
# (for instance -jobs=2 -workers=2).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(hex_reader container settings batch_command_line)
if (($# < 1)) || [[ ! " ${targets[*]} " == *" $1 "* ]]; then
  echo "usage: $0 TARGET [SECONDS] [libFuzzer options...]; TARGET is one of: ${targets[*]}" >&2
  exit 1
fi
target=$1
seconds=${2:-60}
shift $(($# >= 2 ? 2 : 1))

bash scripts/setup.sh fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DKORV_FUZZERS=ON >/dev/null
ninja -C build-fuzz "korv_fuzz_$target"

mkdir -p "build-fuzz/corpus/$target" build-fuzz/artifacts
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "build-fuzz/bin/korv_fuzz_$target" "build-fuzz/corpus/$target" "fuzz/corpus/$target" \
  -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" "$@"
