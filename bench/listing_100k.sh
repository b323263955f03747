#!/usr/bin/env bash
# listing_100k: see bench/listing_100k.cpp.
set -euo pipefail
"$TARNWICK_BIN/bench_listing_100k"
