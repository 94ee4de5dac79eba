#!/usr/bin/env bash
# Makes the sample catalogue's media with Debian's ffmpeg: short H.264 clips,
# a few photos, one PDF document and a thumbnail for each, under
# catalogue/media/ (not committed). Files that already exist are kept, so
# running it again is quick and changes nothing.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
media="${1:-$here/catalogue}/media"
mkdir -p "$media/thumbs"

if ! command -v ffmpeg >/dev/null 2>&1; then
  echo "make-catalogue.sh: ffmpeg is needed (apt-get install ffmpeg)" >&2
  exit 1
fi

font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
# A caption, when the font is there; the media are fine without it.
caption() {
  if [[ -r "$font" ]]; then
    printf ",drawtext=fontfile=%s:text='%s':fontsize=%s:fontcolor=white:box=1:boxcolor=black@0.5:boxborderw=8:x=24:y=h-th-24" \
      "$font" "$1" "$2"
  fi
}

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# Writes to a temporary name first, so an interrupted run leaves no half file.
make() {
  local out="$1"
  shift
  [[ -s "$out" ]] && return 0
  local tmp="${out%.*}.partial.${out##*.}"
  "$@" "$tmp"
  mv "$tmp" "$out"
  echo "made ${out#"$here"/}"
}

clip() {  # name seconds source caption [source options]
  local name="$1" seconds="$2" source="$3" text="$4" options="${5:-}"
  make "$media/$name.mp4" ff -f lavfi -i "$source=size=640x360:rate=30$options" -t "$seconds" \
    -vf "format=yuv420p$(caption "$text" 28)" -c:v libx264 -preset veryfast -crf 30 -pix_fmt yuv420p \
    -movflags +faststart -an
  make "$media/thumbs/$name.jpg" ff -ss 1 -i "$media/$name.mp4" -frames:v 1 -vf scale=320:180 -q:v 4
}

photo() {  # name.ext source size caption
  local file="$1" source="$2" size="$3" text="$4"
  make "$media/$file" ff -f lavfi -i "$source=size=$size:rate=1" -frames:v 1 -vf "format=rgb24$(caption "$text" 36)"
  make "$media/thumbs/${file%.*}.jpg" ff -i "$media/$file" -frames:v 1 -vf scale=320:-2 -q:v 4
}

clip harbour-morning 6 testsrc2 "Harbour, morning"
clip city-crossing 5 smptebars "City crossing"
clip garden-party 8 mandelbrot "Garden party"
clip lecture-hall 4 testsrc "Lecture hall"
clip night-market 7 life "Night market" ":mold=10:ratio=0.4:death_color=0x102040:life_color=0xf0c020"

photo beach-portrait.jpg mandelbrot 1280x720 "Beach portrait"
photo team-photo.png testsrc2 800x600 "Team photo"

# A one-page PDF, written out directly: ffmpeg makes no documents.
if [[ ! -s "$media/project-notes.pdf" ]]; then
  python3 - "$media/project-notes.pdf" <<'PY'
import sys
text = b"BT /F1 18 Tf 72 720 Td (Kestrova sample catalogue: project notes) Tj ET"
objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text),
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
]
out = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
open(sys.argv[1], "wb").write(out)
PY
  echo "made ${media#"$here"/}/project-notes.pdf"
fi
make "$media/thumbs/project-notes.jpg" ff -f lavfi -i "color=c=0x2b3a55:size=320x180" -frames:v 1 \
  -vf "format=yuv420p$(caption "PDF notes" 22)" -q:v 4

echo "catalogue media ready in $media"
