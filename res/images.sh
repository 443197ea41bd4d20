#!/bin/bash
# images.sh OUTDIR: draws the window program's icon and bitmaps into OUTDIR
# (app.ico, banner.bmp, logo.bmp, about1.bmp ... about5.bmp, and each bitmap
# again at 125, 150 and 200 percent: banner-125.bmp, banner-150.bmp,
# banner-200.bmp and so on).
#
# Every picture is drawn here from shapes and text, so this file is the only
# source of the artwork; the build reruns it, and no drawn file is kept in
# the repository.
# Needs ImageMagick 6 (convert) and the WenQuanYi Micro Hei font, nothing else,
# and uses only coders that Debian's ImageMagick policy leaves open (BMP, ICO,
# PNG, gradient, xc).
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
out=$1
mkdir -p "$out"

# Without the CJK font ImageMagick silently draws the Chinese titles as empty
# boxes, so a missing font must stop the build instead. fc-match comes with
# fontconfig, which a minimal installation may lack; the package's own path
# then stands in.
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
if command -v fc-match >/dev/null; then
    font=$(fc-match -f '%{file}' 'WenQuanYi Micro Hei')
fi
case "$font" in
    *wqy-microhei*) ;;
    *) font= ;;
esac
if [ -z "$font" ] || [ ! -f "$font" ]; then
    echo "images.sh: the WenQuanYi Micro Hei font is missing (Debian package fonts-wqy-microhei)" >&2
    exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One thread: the same bytes on every machine, whatever its processor count.
export MAGICK_THREAD_LIMIT=1
# awk's numbers and ImageMagick's must use a decimal point, whatever the
# caller's locale; the texts are UTF-8 all the same.
export LC_ALL=C

# The palette: a calm blue, from light to deep, and white.
blue_light='#4f9ded'
blue_mid='#2f78c8'
blue_deep='#1b55a0'
blue_ink='#17457f'

# The shield outline, drawn in a 128-unit square: a peak in the middle of the
# top edge, straight sides, and a curve down to the point.
shield_path="M 64,8 C 79,17 95,21 110,21 L 110,58 C 110,88 90,108 64,121 C 38,108 18,88 18,58 L 18,21 C 33,21 49,17 64,8 Z"
# The check mark across it, in the same units.
check_points="39,63 57,81 90,47"

# shield OUT WIDTH HEIGHT SX SY X Y TOP BOTTOM CHECK CHECKWIDTH FACET
#   Draws the shield scaled by SX across and SY down, with the 128-unit
#   square's origin at (X, Y), on a transparent WIDTH x HEIGHT canvas; filled
#   with a vertical gradient TOP to BOTTOM and crossed by a check mark of
#   colour CHECK, CHECKWIDTH units wide. FACET 1 shades the right half for a
#   little depth, which the smallest sizes cannot show.
shield() {
    local out=$1 w=$2 h=$3 sx=$4 sy=$5 x=$6 y=$7 top=$8 bottom=$9 check=${10} cw=${11} facet=${12}
    local place="translate $x,$y scale $sx,$sy"
    local shade=()
    if [ "$facet" = 1 ]; then
        shade=(-fill 'rgba(0,20,60,0.16)' -stroke none -draw "$place polygon 64,0 128,0 128,128 64,128")
    fi
    # The stroke around the outline rounds its corners.
    convert -size "${w}x${h}" "gradient:$top-$bottom" "${shade[@]}" \
        \( -size "${w}x${h}" xc:black -fill white -stroke white -strokewidth 6 \
           -draw "$place stroke-linejoin round path '$shield_path'" \) \
        -alpha off -compose CopyOpacity -composite -compose Over \
        -fill none -stroke "$check" -strokewidth "$cw" \
        -draw "$place stroke-linecap round stroke-linejoin round polyline $check_points" \
        "PNG32:$out"
}

# calc EXPR: the value of an arithmetic expression, six decimals at most.
calc() {
    awk "BEGIN { printf \"%.6f\", $1 }"
}

# A 32-bit, uncompressed BMP with the plain 40-byte header, which LoadImage
# and a static control show as they are. The alpha channel is opaque
# everywhere: a picture control copies the colours and a blended copy then
# comes out the same.
bmp32() {
    local in=$1 out=$2
    convert "$in" -background white -alpha remove -alpha on \
        -define bmp3:alpha=true "BMP3:$out"
}

# --- Application icon: 16, 24, 32, 48 and 128 pixels -------------------------
# Each size is drawn at its own resolution rather than scaled down from the
# largest, so the small images keep sharp edges; the check mark grows wider
# relative to the shield as the icon shrinks, so it stays legible at 16 px.
icons=()
for size in 16 24 32 48 128; do
    # The shield's width and height in pixels and its top margin. The same
    # whole-pixel margin left and right puts the straight sides on pixel
    # boundaries, so they stay sharp.
    case $size in
        16) w=14; h=16; top=0; cw=17; facet=0 ;;
        24) w=20; h=24; top=0; cw=15; facet=0 ;;
        32) w=26; h=31; top=0.5; cw=14; facet=1 ;;
        48) w=38; h=46; top=1; cw=13; facet=1 ;;
        128) w=100; h=120; top=4; cw=12; facet=1 ;;
    esac
    # The outline with its rounding stroke spans 98 x 119 units from (15, 5);
    # ImageMagick puts pixel centres on whole coordinates, hence the half.
    sx=$(calc "$w / 98")
    sy=$(calc "$h / 119")
    x=$(calc "($size - $w) / 2 - 15 * $sx - 0.5")
    y=$(calc "$top - 5 * $sy - 0.5")
    shield "$tmp/icon$size.png" "$size" "$size" "$sx" "$sy" "$x" "$y" \
        "$blue_light" "$blue_deep" white "$cw" "$facet"
    icons+=("$tmp/icon$size.png")
done
convert "${icons[@]}" "ICO:$out/app.ico"

# The banner, the logo and the About button's frames are drawn for 96 DPI
# and again at 125, 150 and 200 percent, each size from the shapes and text
# themselves, so that a screen at those scales shows them sharp. The window
# program picks the size drawn for its screen. A size of N pixels at 96 DPI
# is round(N x scale), half up, as the program scales sizes.
#
# Every function below draws at the scale $k. ImageMagick puts pixel centres
# on whole coordinates, so a position x of the 96-DPI drawing is at
# (x + 0.5) k - 0.5 in the scaled one: at k = 1 everything stays where it was.

# at X: the position X of the 96-DPI drawing, at the scale $k.
at() {
    awk "BEGIN { printf \"%.10g\", ($1 + 0.5) * $k - 0.5 }"
}

# num EXPR: the value of an arithmetic expression, as short as it can be
# written.
num() {
    awk "BEGIN { printf \"%.10g\", $1 }"
}

# len L: the length L (a radius, a stroke, a point size), at the scale $k.
len() {
    awk "BEGIN { printf \"%.10g\", $1 * $k }"
}

# size N: the size N pixels of the 96-DPI drawing, at the scale $k.
size() {
    awk "BEGIN { printf \"%d\", int($1 * $k + 0.5) }"
}

# line_width: a hairline's width in whole pixels at the scale $k, so that it
# stays sharp; and inset, where such a line along an edge is centred.
line_width() {
    awk "BEGIN { printf \"%d\", int($k) }"
}
inset() {
    awk "BEGIN { printf \"%.10g\", ($(line_width) - 1) / 2 }"
}

# --- Banner: 558 x 88 -----------------------------------------------------------
# A deep-to-light horizontal gradient with faint rings on the right, a white
# shield with a soft shadow on the left and the title beside it.
banner() {
    local out=$1
    local w h s
    w=$(size 558)
    h=$(size 88)
    # The shield's scale at 96 DPI, and its corner placed with that figure.
    s=$(calc "66 / 119")
    shield "$tmp/banner-shield.png" "$w" "$h" "$(calc "$s * $k")" "$(calc "$s * $k")" \
        "$(at "$(calc "56 - 64 * $s")")" "$(at "$(calc "11 - 5 * $s")")" white '#e3eefb' "$blue_deep" 13 0
    convert -size "${w}x${h}" -define gradient:direction=east "gradient:$blue_deep-$blue_light" \
        -fill none -stroke 'rgba(255,255,255,0.06)' -strokewidth "$(len 14)" \
        -draw "circle $(at 512),$(at 44) $(at 512),$(num "$(at 44) - $(len 78)")" \
        -draw "circle $(at 512),$(at 44) $(at 512),$(num "$(at 44) - $(len 34)")" \
        -stroke 'rgba(255,255,255,0.05)' -strokewidth "$(len 2)" \
        -draw "circle $(at 440),$(at 124) $(at 440),$(num "$(at 124) - $(len 142)")" \
        -stroke none -fill 'rgba(255,255,255,0.18)' \
        -draw "rectangle 0,$((h - $(size 2))) $((w - 1)),$((h - 1))" \
        \( -size "${w}x${h}" xc:'#08254d' \
           \( "$tmp/banner-shield.png" -alpha extract -blur "0x$(len 2)" -roll "+0+$(size 2)" \
              -evaluate multiply 0.35 \) \
           -alpha off -compose CopyOpacity -composite \) -compose Over -composite \
        "$tmp/banner-shield.png" -composite \
        -font "$font" -fill white -stroke white -strokewidth "$(len 0.5)" -pointsize "$(len 29)" \
        -annotate "+$(at 100)+$(at 43)" 'Tovek病毒专杀工具' \
        -stroke none -fill '#d5e5f8' -pointsize "$(len 14)" \
        -annotate "+$(at 102)+$(at 68)" '清除感染 · 修复文件' \
        "$tmp/banner.png"
    bmp32 "$tmp/banner.png" "$out"
}

# --- Logo: 256 x 128 ------------------------------------------------------------
# A light card with the coloured shield and the product name.
logo() {
    local out=$1
    local w h s o
    w=$(size 256)
    h=$(size 128)
    s=$(calc "96 / 119")
    o=$(inset)
    shield "$tmp/logo-shield.png" "$w" "$h" "$(calc "$s * $k")" "$(calc "$s * $k")" \
        "$(at "$(calc "66 - 64 * $s")")" "$(at "$(calc "16 - 5 * $s")")" "$blue_light" "$blue_deep" white 12 1
    convert -size "${w}x${h}" 'gradient:#ffffff-#e6f0fb' \
        -fill none -stroke '#c4d8ef' -strokewidth "$(line_width)" \
        -draw "rectangle $o,$o $(num "$w - 1 - $o"),$(num "$h - 1 - $o")" \
        "$tmp/logo-shield.png" -composite \
        -font "$font" -fill "$blue_ink" -stroke "$blue_ink" -strokewidth "$(len 0.8)" -pointsize "$(len 42)" \
        -annotate "+$(at 122)+$(at 67)" 'Tovek' \
        -stroke none -fill '#5a7390' -pointsize "$(len 15)" \
        -annotate "+$(at 125)+$(at 93)" '病毒专杀工具' \
        "$tmp/logo.png"
    bmp32 "$tmp/logo.png" "$out"
}

# --- About button, update notice: five frames of 63 x 21 ---------------------
# A blue button face reading "新版本" with a soft light band sweeping from
# left to right; the last frame, the one that stays on the button, is the
# clean face without the band.
about_frame() {
    local frame=$1 out=$2
    local w h o band=()
    w=$(size 63)
    h=$(size 21)
    o=$(inset)
    if [ "$frame" -lt 5 ]; then
        # The band's centre, from before the left edge to past the right.
        local cx=$(( -6 + (frame - 1) * 22 ))
        band=(-fill 'rgba(255,255,255,0.28)' -stroke none
              -draw "polygon $(at $((cx - 6))),$(at 21) $(at $((cx + 2))),$(at 0) $(at $((cx + 12))),$(at 0) $(at $((cx + 4))),$(at 21)")
    fi
    convert -size "${w}x${h}" "gradient:$blue_light-$blue_mid" "${band[@]}" \
        -fill none -stroke "$blue_deep" -strokewidth "$(line_width)" \
        -draw "rectangle $o,$o $(num "$w - 1 - $o"),$(num "$h - 1 - $o")" \
        -stroke 'rgba(255,255,255,0.35)' \
        -draw "line $(num "$(line_width) + $o"),$(num "$(line_width) + $o") $(num "$w - 1 - $(line_width) - $o"),$(num "$(line_width) + $o")" \
        -font "$font" -pointsize "$(len 13)" -fill white -stroke none -gravity center \
        -annotate +0+0 '新版本' \
        "$tmp/about$frame.png"
    bmp32 "$tmp/about$frame.png" "$out"
}

# Each scale, with the suffix of its files' names, drawn side by side: the
# files of one scale are its own, so the bytes do not depend on the order.
pids=()
for scale in 1: 1.25:-125 1.5:-150 2:-200; do
    (
        k=${scale%%:*}
        suffix=${scale#*:}
        tmp="$tmp/$k"
        mkdir -p "$tmp"
        banner "$out/banner$suffix.bmp"
        logo "$out/logo$suffix.bmp"
        for frame in 1 2 3 4 5; do
            about_frame "$frame" "$out/about$frame$suffix.bmp"
        done
    ) &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid"
done
