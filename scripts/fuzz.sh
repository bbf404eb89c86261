#!/usr/bin/env bash
# Coverage-guided fuzzing (make fuzz). Installs clang and libFuzzer's runtime
# besides the build's packages, builds the harnesses of fuzz/ in their own
# build folder, and runs each for FUZZ_SECONDS (default 60) from its corpus
# fuzz/corpus/<target>/. The corpus is then merged back to the smallest set of
# inputs that keeps the coverage reached, ready to commit. Crashing inputs are
# kept in <build>/crashes/<target>/, never in the repository; the script
# fails when any target crashed.
#
#   scripts/fuzz.sh BUILD_DIR [TARGET...]   (default: every fuzz/*_fuzz.cpp)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:?usage: fuzz.sh BUILD_DIR [TARGET...]}
shift
seconds=${FUZZ_SECONDS:-60}
targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source")
    targets+=("${name%_fuzz.cpp}")
  done
fi

bash scripts/setup.sh clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DKAVENO_WEB_INTERFACE=OFF -DKAVENO_FUZZ=ON
cmake --build "$build" --target "${targets[@]/%/_fuzz}"

crashed=()
for target in "${targets[@]}"; do
  program=$build/fuzz/${target}_fuzz
  corpus=fuzz/corpus/$target
  found=$build/found/$target
  merged=$build/merged/$target
  crashes=$build/crashes/$target
  mkdir -p "$corpus" "$found" "$crashes"
  options=(-timeout=10 -rss_limit_mb=4096 -print_final_stats=1)
  [[ -f fuzz/$target.dict ]] && options+=("-dict=fuzz/$target.dict")

  echo "[fuzz] $target for ${seconds}s"
  # New inputs go to the first folder; the committed corpus is only read.
  if ! nice "$program" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$crashes/" "$found" "$corpus"; then
    crashed+=("$target")
  fi

  # One input per coverage edge, not per hit count: a corpus a few times
  # smaller that still reaches every edge. The fuller set stays in $found.
  rm -rf "$merged"
  mkdir -p "$merged"
  nice "$program" "${options[@]}" -merge=1 -use_counters=0 "$merged" "$corpus" "$found"
  rm -rf "$corpus"
  mv "$merged" "$corpus"
  echo "[fuzz] $target: corpus of $(find "$corpus" -type f | wc -l) inputs"
done

if ((${#crashed[@]})); then
  echo "[fuzz] crashed: ${crashed[*]} (inputs in $build/crashes/)" >&2
  exit 1
fi
