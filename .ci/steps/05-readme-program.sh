# README.md's first set-up command (build the release preset, then encode,
# decode and compare the fixture the repo ships with brenvik-tool), exactly
# as written there, and the numbers it shows; then the brenvik program on
# the same fixture.
set -euo pipefail
command=$(awk '/^# 1\./ { getline; print; exit }' README.md)
case "$command" in
  *"--preset release"*"brenvik-tool"*" encode "*" decode "*" compare "*) ;;
  *) echo "README.md: no release build with encode, decode and compare after '# 1.'" >&2; exit 1 ;;
esac
echo "$command"
err=$(mktemp)
trap 'rm -f "$err"' EXIT
out=$(bash -c "$command" 2>"$err" | tail -n 1)
if [ "$out" != "PSNR(0)=41.30 PSNR(1)=32.92 PSNR(2)=38.29 " ]; then
  echo "unexpected output of compare: '$out'" >&2
  exit 1
fi
if ! grep -qx '/tmp/f6x5.brv: 6 x 5 bottom-up, 227 code bytes, 60.533 bits per pixel' "$err"; then
  echo "encode's summary is not in the command's messages:" >&2
  cat "$err" >&2
  exit 1
fi
# The README shows these numbers beside the command.
grep -qF 'PSNR(0)=41.30 PSNR(1)=32.92 PSNR(2)=38.29 ' README.md
grep -qF '227 code bytes, 60.533 bits per pixel' README.md

# The brenvik program (docs/tool.md) on the same fixture.
out=$(build/release/brenvik tests/data/f6x5.bmp)
if [ "$out" != "Height=20 Width=24 " ]; then
  echo "unexpected output of brenvik: '$out'" >&2
  exit 1
fi
grep -qF 'Height=20 Width=24 ' docs/tool.md
