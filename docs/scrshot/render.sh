#!/bin/sh
# Renders the pictures in this folder with tools/scrshot:
#   docs/scrshot/render.sh [BUILD_DIR]     (default: build)
# usage.png: the program's usage screen in mode 3 with its settings
# (scrcolor 0x1E): a form feed, the usage text and the usage line, written
# from the cursor the program starts with (row 24, column 0); every scan line
# doubled so that the picture has the CGA screen's proportions.
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
"$build/tools/scrshot/scrshot" -m 3 -r 24 -c 0 -a 0x1E -y 2 -f "$here/usage.txt" -o "$here/usage.png"
