#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test. With CI=true also
# treats warnings as errors and runs the sanitizer builds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

scripts/build.sh build -DQUELLMARK_WERROR=$werror
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${CI:-}" = "true" ] || [ "${QUELLMARK_SANITIZERS:-}" = "1" ]; then
  scripts/build.sh build-asan -DQUELLMARK_WERROR=$werror -DQUELLMARK_SANITIZE=address -- --target qm_asan_tests
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L 'core|tools|ui'
  scripts/build.sh build-tsan -DQUELLMARK_WERROR=$werror -DQUELLMARK_SANITIZE=thread -- --target qm_runner_tests
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L runner
fi
