#!/bin/sh
# The folders of src/ are layers, each using only those below it:
#   platform < store, bases < ingest < reports < history < run, import < post
# (store and bases, the statistics files and the message bases, use only platform;
#  run and import are the two programs' own tops: neither uses the other; post
#  reads the tossers' configurations through import).
# Fails on an include of a folder of the same rank or above (which is how a
# circle would start), and on a folder of src/ that has no rank.
# Usage: layers_test.sh SOURCE_DIR
set -u
src=$1/src
order="platform:0 store:1 bases:1 ingest:2 reports:3 history:4 run:5 import:5 post:6"
rank() {
  for entry in $order; do
    [ "${entry%%:*}" = "$1" ] && { echo "${entry#*:}"; return; }
  done
  echo -1
}
failed=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  mine=$(rank "$layer")
  if [ "$mine" -lt 0 ]; then
    echo "FAIL: src/$layer has no place among the layers (platform store bases ingest reports history run import post)"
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
