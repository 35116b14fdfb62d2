# README.md's first set-up command (build the release preset and run brenvik
# on the fixture the repo ships), exactly as written there, and its output.
set -euo pipefail
command=$(awk '/^# 1\./ { getline; print; exit }' README.md)
case "$command" in
  *"--preset release"*) ;;
  *) echo "README.md: no release command after '# 1.'" >&2; exit 1 ;;
esac
echo "$command"
out=$(bash -c "$command" | tail -n 1)
if [ "$out" != "Height=20 Width=24 " ]; then
  echo "unexpected output: '$out'" >&2
  exit 1
fi
