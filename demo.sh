#!/usr/bin/env bash
# The main jobs on the embedded default: a demo installs its gateway in the
# service manager, runs it against demo peers on 127.0.0.1 with a demo
# Dorvik database in a temporary folder, shows what went where, checks that
# the run ended as it should, then removes everything it started.
#   ./demo.sh [NAME]    runs demo/NAME.sh; websync when no name is given
#   ./demo.sh --list    names the demos, one a line
#   DEMO_BUILD_DIR=DIR  builds Release into DIR and runs from there (default
#                       build-demo/); a folder that is built already is only
#                       brought up to date
#   DEMO_KEEP=1         keeps the temporary folder (log, dumps, database)
# Exits 1 naming what was not as expected, 2 on a wrong call.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

list_demos() { for script in demo/*.sh; do basename "$script" .sh; done; }
if [ "${1:-}" = --list ]; then
  list_demos
  exit 0
fi
name=${1:-websync}
case $name in
  *[!a-z0-9_-]*) name="" ;;
esac
if [ $# -gt 1 ] || [ -z "$name" ] || [ ! -f "demo/$name.sh" ]; then
  echo "usage: ./demo.sh [NAME], NAME one of: $(list_demos | paste -sd' ')" >&2
  exit 2
fi

build=${DEMO_BUILD_DIR:-build-demo}
case $build in
  /*) bin=$build/bin ;;
  *) bin=$root/$build/bin ;;
esac

step() { printf '\n== %s\n' "$*"; }

# Builds TARGETS (Release) in $build, with the sqlite3 shell that fills the
# demo database.
build_targets() {
  step "Installing packages and building (Release, $build/; minutes the first time)"
  bash .ci/install-deps sqlite3
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target "$@" >/dev/null
}

# The checks of the outcome stay silent while they pass; what failed is
# named at the end, after the demo has removed what it started.
failures=()
expect() {  # WHAT ACTUAL WANTED
  [ "$2" = "$3" ] || failures+=("$1: \"$2\", expected \"$3\"")
}
fail_now() {
  printf '\ndemo %s FAILED: %s\n' "$name" "$*" >&2
  exit 1
}
trap 'printf "\ndemo %s FAILED: %s exited with status %s (%s line %s)\n" "$name" "$BASH_COMMAND" $? "$BASH_SOURCE" $LINENO >&2' ERR

work=$(mktemp -d "${TMPDIR:-/tmp}/dorvik-demo.XXXXXX")
# Shared memory wants a folder that takes unnamed temporary files: tmpfs.
shm=$work/shm
[ -d /dev/shm ] && shm=$(mktemp -d /dev/shm/dorvik-demo.XXXXXX)
# A demo defines demo_cleanup to end what it started; it runs on every exit.
cleanup() {
  set +e
  trap - ERR
  declare -F demo_cleanup >/dev/null && demo_cleanup
  [ "$shm" != "$work/shm" ] && rm -rf "$shm"
  if [ "${DEMO_KEEP:-0}" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The service manager, registry, pipes and shared memory of this demo only.
export GW_SCM_ROOT=$work/scm GW_REGISTRY_ROOT=$work/registry GW_PIPE_ROOT=$work/pipes \
       GW_SHM_ROOT=$shm
mkdir -p -m 700 "$GW_SCM_ROOT" "$GW_REGISTRY_ROOT" "$GW_PIPE_ROOT" "$GW_SHM_ROOT" "$work/logs"

source "demo/$name.sh"

if [ ${#failures[@]} -gt 0 ]; then
  printf '\ndemo %s FAILED: the run did not end as it should:\n' "$name" >&2
  printf '  %s\n' "${failures[@]}" >&2
  [ "${DEMO_KEEP:-0}" = 1 ] || echo "(DEMO_KEEP=1 ./demo.sh $name keeps the folder with the whole log)" >&2
  exit 1
fi
