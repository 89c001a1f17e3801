#!/bin/sh
# The folders of src/ are layers, each using only those below it:
#   platform < store < ingest < reports < run
# Fails on an include of a folder of the same rank or above (which is how a
# circle would start), and on a folder of src/ that has no rank.
# Usage: layers_test.sh SOURCE_DIR
set -u
src=$1/src
order="platform store ingest reports run"
rank() {
  i=0
  for layer in $order; do
    [ "$layer" = "$1" ] && { echo $i; return; }
    i=$((i + 1))
  done
  echo -1
}
failed=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  mine=$(rank "$layer")
  if [ "$mine" -lt 0 ]; then
    echo "FAIL: src/$layer has no place among the layers ($order)"
    failed=1
    continue
  fi
  for file in $(find "$dir" -name '*.h' -o -name '*.cc' | sort); do
    for used in $(sed -n 's|^#include "\([a-z_]*\)/.*|\1|p' "$file" | sort -u); do
      [ "$used" = "$layer" ] && continue
      theirs=$(rank "$used")
      if [ "$theirs" -lt 0 ] || [ "$theirs" -ge "$mine" ]; then
        echo "FAIL: ${file#"$1"/} includes $used/, which is not below $layer/"
        failed=1
      fi
    done
  done
done
[ $failed -eq 0 ] && echo "layers OK"
exit $failed
