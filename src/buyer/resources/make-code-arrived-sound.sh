#!/bin/sh
# Regenerates CodeArrivedSound.wav: a short spoken alert ("验证码已到达") as PCM, 2 channels,
# 22,050 Hz, 16 bits, exactly 300,000 bytes of samples (75,000 frames, about 3.4 s).
# Needs espeak-ng and sox (Debian packages of the same names).
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp --suffix=.wav)
trap 'rm -f "$tmp"' EXIT
espeak-ng -v cmn -s 170 -a 160 -w "$tmp" "验证码已到达"
# Pad with silence first so a short voice still fills the clip, then cut to the exact length.
sox "$tmp" -r 22050 -c 2 -b 16 -e signed-integer CodeArrivedSound.wav \
    gain -n -3 pad 0.2 2 trim 0 75000s
