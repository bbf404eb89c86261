#!/usr/bin/env bash
# Prints the host's figures beside their targets: asset lookup time, time from
# process start to interface ready under Xvfb, host memory, binary size.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."

echo "== asset lookup (target: under 200 ns)"
"$build/bench/kaveno_bench_assets" --benchmark_min_time=0.2

echo
echo "== local database (targets: sale-shaped transaction within 2x of the bare SQLite floor; barcode lookup under 50 us)"
"$build/bench/kaveno_bench_store"

echo
echo "== treasury deposits (target: a keyed deposit within 1.2x of an unkeyed one among 50,000 movements)"
"$build/bench/kaveno_bench_treasury"

echo
echo "== product search and stock report (targets: search p99 under 5 ms among 100,000 products; stock report under 1 s over 1,000,000 movements)"
"$build/bench/kaveno_bench_product_search"

echo
echo "== cloud server (targets: within 3x of libpq directly; realtime p99 under 100 ms on loopback)"
"$build/bench/kaveno_bench_cloud"

echo
echo "== one cloud instance under many connections (targets: 10,000 subscribers in under 1 GiB, delivery p99 under 250 ms; idle connections closed at their deadline)"
"$build/bench/kaveno_bench_cloud_connections"

echo
echo "== sync engine (targets: download of 100,000 rows under 20 s; realtime p99 under 500 ms on loopback)"
"$build/bench/kaveno_bench_sync"

echo
echo "== start-up to interface ready under Xvfb (target: under 1000 ms)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for run in 1 2 3 4 5; do
  out="$tmp/run$run.out"
  XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache" KAVENO_REPORT_READY=1 \
    xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
      "$1" > "$2" 2>/dev/null & pid=$!
      for _ in $(seq 1 300); do grep -q "interface ready" "$2" && break; sleep 0.05; done
      rss=$(awk "/VmRSS/ {print \$2}" /proc/$pid/status)
      kids=0
      # The web view runs in child processes of the host (through a sandbox helper).
      descendants() { for c in $(pgrep -P "$1"); do echo "$c"; descendants "$c"; done; }
      for child in $(descendants $pid); do
        r=$(awk "/VmRSS/ {print \$2}" /proc/$child/status 2>/dev/null || echo 0); kids=$((kids + r))
      done
      echo "rss_kib $rss web_processes_kib $kids" >> "$2"
      kill $pid; wait $pid 2>/dev/null || true' _ "$build/kaveno" "$out"
  ready=$(grep -o 'interface ready in [0-9]* ms' "$out" | grep -o '[0-9]*' || echo "none")
  echo "run $run: ready ${ready} ms; $(grep rss_kib "$out" | awk '{printf "host RSS %.1f MiB, web-view processes %.1f MiB", $2/1024, $4/1024}')"
done

echo
echo "== binary size"
ls -l "$build/kaveno" | awk '{printf "kaveno: %.1f MiB\n", $5/1048576}'
