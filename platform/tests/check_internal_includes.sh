#!/usr/bin/env bash
# Fails when code outside platform/ includes a header of platform/internal/.
# Those headers are platform's own workings and change with it; everybody
# else uses the contract headers in platform/.
#
#   check_internal_includes.sh SOURCE_ROOT
#
# Looks at every top folder of SOURCE_ROOT that holds a CMakeLists.txt (the
# source folders; build folders hold none) except platform/.
set -euo pipefail
root=${1:?usage: check_internal_includes.sh SOURCE_ROOT}
found=0
for folder in "$root"/*/; do
  name=$(basename "$folder")
  [ "$name" != platform ] && [ -f "$folder/CMakeLists.txt" ] || continue
  if grep -rnE --include='*.h' --include='*.hpp' --include='*.c' --include='*.cc' --include='*.cpp' \
       '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]platform/internal/' "$folder"; then
    found=1
  fi
done
if [ "$found" -ne 0 ]; then
  echo "The lines above include platform/internal/ from outside platform/; use the headers in platform/." >&2
  exit 1
fi
echo "No file outside platform/ includes platform/internal/."
