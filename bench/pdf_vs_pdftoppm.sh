#!/usr/bin/env bash
# The PDF reader on a 500-page document against pdftoppm (see bench/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
: "${BUILD_DIR:=build/bench}"
command -v pdftoppm >/dev/null || { echo "pdftoppm is missing (poppler-utils)"; exit 1; }
"$BUILD_DIR/bin/tolvar_bench" --benchmark_filter='BM_PdfReader' --benchmark_counters_tabular=true
