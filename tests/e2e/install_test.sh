#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the demo road with the installed program:
# it must find its modules, bridges and controller list beside itself, with no path into the
# build tree. The simulator and the project writer come from the build (test tools).
#   install_test.sh <build folder> <source folder>
set -euo pipefail
build=${1:?build folder}
source=${2:?source folder}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" --component program >/dev/null
program="$prefix/lib/telvium"
for f in telvium Relauncher libtelvium_dde.so SheetBridge2013.so SheetBridge2000.so PanelImageLink.so \
         Controller/ControllerList.ini Controller/drv_q_ethernet.so res/TelviumSplsh.bmp; do
  [[ -e $program/$f ]] || { echo "not installed: $program/$f"; exit 1; }
done
[[ -L $prefix/bin/telvium && $(readlink -f "$prefix/bin/telvium") == "$program/telvium" ]] ||
  { echo "$prefix/bin/telvium does not lead to the program"; exit 1; }
[[ -f $prefix/share/applications/telvium.desktop && -f $prefix/share/icons/hicolor/scalable/apps/telvium.svg ]] ||
  { echo "no desktop entry or icon"; exit 1; }
[[ ! -e $prefix/bin/hmisim ]] || { echo "the simulator was installed with the program"; exit 1; }
# Nothing installed may look into the build tree for what it loads.
for f in "$program/telvium" "$program/Relauncher" "$program"/*.so "$program"/Controller/*.so; do
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    echo "$f searches the build tree: $(readelf -d "$f" | grep -E 'R(UN)?PATH')"; exit 1
  fi
done
# The installed program runs the demo road through its link in bin/. Not exec: the trap must
# still remove the prefix (about 200 MB) once the road has ended.
/usr/bin/python3 "$source/scripts/demo.py" --bin "$prefix/bin" --tools "$build/bin" --seconds 20
