#!/usr/bin/env bash
# Installs what is missing, builds Orvalis three times (plain, AddressSanitizer +
# UndefinedBehaviorSanitizer, ThreadSanitizer for the MIDI layer), runs the
# fuzz targets for about a minute, starts a JACK server with the dummy driver,
# runs the whole suite on each build, installs and tries the Debian package
# built from the plain tree, and stops the server again. Then runs the JACK
# tests (those named "Jack") of the plain and ThreadSanitizer builds once
# more on a private PipeWire through its JACK library (scripts/with-pipewire.sh),
# and the ALSA tests of the three builds in a small VM with a real ALSA
# sequencer (scripts/with-alsa-vm.sh). Fails if any step fails, after running
# all of them. Names each phase's slowest tests, then says how long each
# phase took and which failed, and the total last. A test
# program that crashes prints a backtrace of all its threads into the test
# output (tests/support/CrashBacktrace.h; the sanitizers' trees keep their own
# reports).
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
phase_start=$SECONDS
phase_times=()
# phase NAME: ends the phase under way (its time is noted) and names the next.
phase() {
  if [[ -n ${phase_name:-} ]]; then
    phase_times+=("$(printf '%6ds  %s%s' $((SECONDS - phase_start)) "$phase_name" "$phase_failure")")
  fi
  phase_name=$1
  phase_failure=
  phase_start=$SECONDS
  [[ -n $1 ]] && echo "== $1"
  return 0
}
# failed CODE: the phase under way failed with that exit code; so does the run.
failed() {
  status=1
  phase_failure="  FAILED (exit code $1)"
}
phase "install what is missing"
bash scripts/install-deps.sh --tests
mkdir -p out
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp"

phase "build: plain"
bash scripts/build.sh out/build -DCMAKE_INSTALL_PREFIX=/usr
phase "build: address and undefined behaviour sanitizers"
bash scripts/build.sh out/build-asan -DORVALIS_SANITIZE=address -DORVALIS_BUILD_BENCH=OFF
phase "build: thread sanitizer (MIDI layer)"
bash scripts/build.sh out/build-tsan -DORVALIS_SANITIZE=thread

# kept CMD...: runs CMD with its output shown and also kept for the slowest
# tests' summary at the end (a phase much slower than usual then says where
# its time went).
logs=out/test-logs
kept_phases=()
rm -rf "$logs" && mkdir -p "$logs"
kept() {
  local rc=0
  kept_phases+=("$phase_name")
  "$@" 2>&1 | tee "$logs/${#kept_phases[@]}.log" || rc=${PIPESTATUS[0]}
  return "$rc"
}

status=0
phase "fuzzing (clang, libFuzzer, address and undefined behaviour sanitizers)"
bash scripts/fuzz.sh || failed $?

# Each phase that needs a server starts its own and stops it by its PID.
phase "tests on jackd2: plain"
kept bash scripts/with-jack.sh ctest --test-dir out/build --output-on-failure -j2 || failed $?
phase "tests on jackd2: address and undefined behaviour sanitizers"
kept bash scripts/with-jack.sh ctest --test-dir out/build-asan --output-on-failure -j2 || failed $?
phase "tests on jackd2: thread sanitizer"
kept bash scripts/with-jack.sh ctest --test-dir out/build-tsan --output-on-failure -j2 || failed $?
phase "Debian package"
bash scripts/with-jack.sh bash scripts/package-test.sh out/build || failed $?

# The same program on PipeWire's JACK library, with PipeWire's own period.
# PipeWire's library (0.3.65) now and then crashes in its own threads while a
# test closes a client (jack_client_close; the backtrace shows it): a test
# that fails runs once more, and both outputs stay in the log.
for tree in out/build out/build-tsan; do
  phase "JACK tests on PipeWire ($tree)"
  kept bash scripts/with-pipewire.sh ctest --test-dir "$tree" -R Jack --output-on-failure -j2 --repeat until-pass:2 || failed $?
done

# On the host the ALSA tests skip (no sequencer); in the VM they run, on the
# plain, the address-sanitizer and the thread-sanitizer trees (the last has
# the MIDI layer's only), then those that need PipeWire beside the sequencer.
run_alsa_suite() {
  local status=0 tree
  for tree in out/build out/build-asan out/build-tsan; do
    echo "== tests: ALSA ($tree)"
    ctest --test-dir "$tree" -L alsa --output-on-failure || status=1
  done
  # With PipeWire running too, as on a desktop: its bridge of the sequencer.
  echo "== tests: ALSA with PipeWire (out/build)"
  bash scripts/with-pipewire.sh ctest --test-dir out/build -L alsa -R PipeWire --output-on-failure || status=1
  return $status
}
phase "ALSA tests in a VM with a real ALSA sequencer"
kept bash scripts/with-alsa-vm.sh bash -c "$(declare -f run_alsa_suite); run_alsa_suite" || failed $?
phase ""
# The slowest tests of each phase kept, and those that failed, also the ones
# a second run then passed (on PipeWire). Never fails the run.
slowest_tests() {
  local i times
  for i in "${!kept_phases[@]}"; do
    times=$(sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 \1/p' "$logs/$((i + 1)).log" | sort -rn)
    [[ -n $times ]] || continue
    echo "${kept_phases[i]}: $(wc -l <<<"$times") tests, $(awk '{ sum += $1 } END { printf "%.0f", sum }' <<<"$times") s in all"
    head -n 5 <<<"$times" | sed 's/^/  /'
    sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) .*\*\*\*([A-Za-z]+).*$/  \2: \1/p' "$logs/$((i + 1)).log" |
      grep -v '^  \(Skipped\|Not\):' | sort | uniq -c
  done
  return 0
}
echo "== slowest tests by phase (seconds; the sum of all its tests' times first)"
slowest_tests || true
echo "== time by phase"
printf '%s\n' "${phase_times[@]}"
printf '%6ds  total\n' $((SECONDS - started))
exit $status
