#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs, under both, every test program below the windows
# (base, image, hw, icsp, bootloader, app, sim, tools, fuzz corpora) and the
# start-up tests of the window program (ProgramStart, StartUp,
# SimulatedStartUp, Shutdown). Any memory error, leak or undefined behaviour
# fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -g1"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null

# The test programs of every folder but ui, and ui for its start-up tests.
mapfile -t programs < <(ninja -C build-asan -t targets all | sed -n 's/^\(korv_[a-z]*_tests\): .*/\1/p' | sort -u)
ninja -C build-asan "${programs[@]}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
labels=$(printf '%s\n' "${programs[@]}" | sed -n 's/^korv_\([a-z]*\)_tests$/\1/p' | grep -vx ui | paste -sd'|')
# The fault matrix's update and production rows run minutes of simulated
# module under the sanitizers (about four minutes of CPU); the same jobs and
# their faults run here through their own tests, so the normal run alone
# keeps those rows and CI stays within its time. (ctest names a row
# "Jobs/FaultMatrix.<test>/<row>  # GetParam() = <row>", hence the blanks.)
long_matrix_rows='FaultMatrix[.].*/(update_4620|produce_4620|produce_452_4620|produce_2520)  '
ctest --test-dir build-asan --output-on-failure -j2 -L "^($labels)\$" -E "$long_matrix_rows"
ctest --test-dir build-asan --output-on-failure -j2 -L '^ui$' -R '^(ProgramStart|StartUp|SimulatedStartUp|Shutdown)\.'
