#!/bin/sh
# The pkg-config host's build, as the README shows it: run in a folder with
# px_cases.c, PX the px install tree.
set -eu
# readme-begin pkg-config
export PKG_CONFIG_PATH="$PX/lib/pkgconfig"
cc -O2 -o px_cases px_cases.c $(pkg-config --cflags --libs pxtone pxvivid pxhue pxfocus) \
   -Wl,-rpath,"$PX/lib"
# readme-end
