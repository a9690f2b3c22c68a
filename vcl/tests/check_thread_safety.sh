#!/usr/bin/env bash
# Shows that the thread-safety annotations (vcl/ThreadAnnotations.h) are
# checked by clang and vanish for GCC: thread_safety_cases.cpp compiles
# cleanly under both, and each mistake it can switch on fails clang's
# analysis with the warning that names it.
#
#   check_thread_safety.sh SOURCE_ROOT CLANG_CXX GCC_CXX
set -euo pipefail
root=${1:?usage: check_thread_safety.sh SOURCE_ROOT CLANG_CXX GCC_CXX}
clang=${2:?clang++ is needed (Debian package clang)}
gcc=${3:?g++ is needed}
cases=$root/vcl/tests/thread_safety_cases.cpp
flags=(-std=c++20 -fsyntax-only -I"$root" -Wall -Wextra -Werror)

"$gcc" "${flags[@]}" "$cases" || { echo "GCC does not take the annotations as empty" >&2; exit 1; }
"$clang" "${flags[@]}" -Wthread-safety "$cases" ||
  { echo "clang's analysis rejects correct code" >&2; exit 1; }

# The mistake, and what clang must say about it.
faults=(
  "FAULT_UNGUARDED_WRITE|writing variable 'count_' requires holding mutex 'mu_'"
  "FAULT_UNGUARDED_READ|reading variable 'count_' requires holding mutex 'mu_'"
  "FAULT_POINTEE_UNGUARDED|writing the value pointed to by 'last_published_' requires holding mutex 'mu_'"
  "FAULT_REQUIREMENT_UNMET|calling function 'AddLocked' requires holding mutex 'mu_'"
  "FAULT_WRITE_AFTER_UNLOCK|writing variable 'count_' requires holding mutex 'mu_'"
  "FAULT_LOCK_KEPT|mutex 'mu_' is still held at the end of function"
  "FAULT_LOCKED_TWICE|acquiring mutex 'mu_' that is already held"
  "FAULT_EXCLUDED_HELD|cannot call function 'Add' while mutex 'mu_' is held"
  "FAULT_CONDITION_UNANNOTATED|reading variable 'count_' requires holding mutex 'mu_'"
  "FAULT_RECURSIVE_UNGUARDED|writing variable 'g_bridge_count' requires holding mutex 'g_bridge_mu'"
)
failed=0
for fault in "${faults[@]}"; do
  name=${fault%%|*}
  expected=${fault#*|}
  if output=$("$clang" "${flags[@]}" -Wthread-safety -D"$name" "$cases" 2>&1); then
    echo "$name: compiled, but clang should have rejected it" >&2
    failed=1
  elif ! grep -qF -- "$expected" <<<"$output"; then
    echo "$name: rejected without \"$expected\":" >&2
    echo "$output" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "The annotations are empty for GCC, and clang rejects each of the ${#faults[@]} faults."
