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
# Commits already on main that got past the check: history is not rewritten,
# so they are listed (full hash, then why) and passed over.
known=scripts/long-subjects.txt
long=$(git log --format='%ct %H %h %s' "$base^..HEAD" |
  awk -v since="$since" -v known="$known" '
    BEGIN { while ((getline line < known) > 0) if (line !~ /^#/) { split(line, f, " "); passed[f[1]] = 1 } }
    $1 >= since && !($2 in passed) {
      sub(/^[0-9]+ [0-9a-f]+ /, ""); if (length($0) - index($0, " ") > 72) print }')
if [[ -n $long ]]; then
  echo "commit subjects longer than 72 characters:"
  echo "$long"
  exit 1
fi
echo "every commit subject since $(git rev-parse --short "$base") is at most 72 characters"
