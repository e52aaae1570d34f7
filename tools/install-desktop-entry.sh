#!/usr/bin/env bash
# Registers jotter-box with the desktop for the current user: a .desktop
# entry that starts the given executable, and the "jotterbox" URL scheme
# handed to it. Links then arrive as launch arguments.
#
# usage: tools/install-desktop-entry.sh <path to jotter-box>
set -euo pipefail

binary="$(realpath "$1")"
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
entry="io.jotterbox.desktop.desktop"
mkdir -p "$applications"

# Exec quoting: the path is double-quoted, with ", `, $ and \ escaped.
quoted="${binary//\\/\\\\\\\\}"
quoted="${quoted//\"/\\\\\"}"
quoted="${quoted//\`/\\\\\`}"
quoted="${quoted//\$/\\\\\$}"

cat > "$applications/$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=jotter-box
Comment=Quick notes, kept on this device and in sync everywhere you use them
Exec="$quoted" %u
Terminal=false
Categories=Utility;
MimeType=x-scheme-handler/jotterbox;
StartupWMClass=jotter-box
ENTRY

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$applications" >/dev/null 2>&1 || true
fi
gio mime x-scheme-handler/jotterbox "$entry" >/dev/null
echo "Registered $binary for jotterbox:// links ($applications/$entry)"
