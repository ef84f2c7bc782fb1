#!/usr/bin/env bash
# The house by the road of a byte: each folder of src/ includes only its own files and those of
# folders lower on the road, so that no folder reaches up and no two folders include each other.
#
#   layering_test.sh SOURCE_DIR
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 SOURCE_DIR" >&2
  exit 2
fi
cd "$1/src"

# The road, lowest first; folders of one rank include none of each other.
declare -A rank=([record]=0 [platform]=1 [text]=1 [sinks]=1 [time]=2 [overview]=3 [events]=4
  [cut]=4 [index]=4 [export]=4 [spectrum]=4 [.]=5)

failures=0
while IFS= read -r file; do
  folder=$(dirname "$file")
  folder=${folder#./}
  if [[ -z ${rank[$folder]+set} ]]; then
    echo "$file: the folder $folder has no place on the road (tests/layering_test.sh)"
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r included; do
    [[ $included == */* ]] || continue  # a file of its own folder
    target=${included%%/*}
    [[ $target == "$folder" ]] && continue
    if [[ -z ${rank[$target]+set} ]] || ((rank[$target] >= rank[$folder])); then
      echo "$file includes $included: $folder may include only folders below it on the road"
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sort)

((failures == 0)) || exit 1
echo "src/: every include goes down the road"
