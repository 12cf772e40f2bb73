#!/usr/bin/env bash
# Fails when a commit made since this check came in has a subject longer
# than 72 characters: measurements and reasons belong in the body. Older
# history, merged branches' older commits included, is left as it is. A
# clone without history (shallow, or an export) is passed.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! git rev-parse --git-dir >/dev/null 2>&1 || [[ $(git rev-parse --is-shallow-repository) == true ]]; then
  echo "no full history here: nothing to check"
  exit 0
fi
base=$(git log --diff-filter=A --format=%H -- scripts/check-commits.sh | tail -n 1)
[[ -n $base ]] || { echo "this check is not committed yet: nothing to check"; exit 0; }

since=$(git log -1 --format=%ct "$base")
# Subjects that reached main too long, which a shared history cannot take
# back: one full hash a line.
landed_long="9f1e5a13acb5e58c221b0779f69c2c5a0de64596"
long=$(git log --format='%ct %H %h %s' "$base^..HEAD" | grep -vF "$landed_long" |
  awk -v since="$since" '$1 >= since { sub(/^[0-9]+ [0-9a-f]+ /, ""); if (length($0) - index($0, " ") > 72) print }')
if [[ -n $long ]]; then
  echo "commit subjects longer than 72 characters:"
  echo "$long"
  exit 1
fi
echo "every commit subject since $(git rev-parse --short "$base") is at most 72 characters"
