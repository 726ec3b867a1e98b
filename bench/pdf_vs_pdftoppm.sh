#!/usr/bin/env bash
# The PDF reader's first page on a 500-page document against poppler opening the same file and
# drawing the same page in the same process (and pdftoppm, from fork to exit, for reference);
# see bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${BUILD_DIR:=build/bench}"
command -v pdftoppm >/dev/null || echo "pdftoppm is missing (poppler-utils): its reference figure reads -1"
"$BUILD_DIR/bin/tolvar_bench" --benchmark_filter='BM_PdfReader' --benchmark_counters_tabular=true
