#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Run inside a minimal Debian tree (scripts/package): installs the package
# from DEB with or without its recommends (APT_OPTION), runs its programs as a
# user would, one start of the desktop program on Qt's offscreen platform
# included, then removes it with what it pulled in and checks that nothing
# of it is left.
set -eu
deb=$1
apt_option=$2
work=/tmp/talvoret-check
rm -rf "$work"
mkdir -p "$work/home"

# The files of the system, apt's and dpkg's own state and caches aside.
files() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/cache -o -path /var/log -o -path /var/lib/apt -o -path /var/lib/dpkg \
    -o -path /root \) -prune -o -print | sort
}

packages() { dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }
files > "$work/before"
packages > "$work/packages-before"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -q "$apt_option" "$deb" > "$work/install.log" 2>&1 || {
  cat "$work/install.log"
  echo "the package did not install ($apt_option)" >&2
  exit 1
}

export HOME="$work/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME TALVORET_INI DISPLAY WAYLAND_DISPLAY
talvoret-cli --version
QT_QPA_PLATFORM=offscreen talvoret --version
# The settings of a direct link; the data directory is seeded from the
# installed share/talvoret on first use.
mkdir -p "$HOME/.config/talvoret"
printf '[Comm]\nType=64\nPort=1\n[Service]\nNom=MIRVO\n' > "$HOME/.config/talvoret/talvoret.ini"
talvoret-cli services
# The desktop program starts and stays up (its about box, then the main
# window) until it is ended.
status=0
QT_QPA_PLATFORM=offscreen timeout 8 talvoret > "$work/talvoret.log" 2>&1 || status=$?
cat "$work/talvoret.log"
if [ "$status" -ne 124 ]; then
  echo "talvoret did not keep running on the offscreen platform (status $status)" >&2
  exit 1
fi
if grep -qi 'plugin' "$work/talvoret.log"; then
  echo "talvoret could not load a Qt plugin" >&2
  exit 1
fi
test -f "$HOME/.local/share/talvoret/TALVORET.SRV" || {
  echo "the data directory was not seeded from the installation" >&2
  exit 1
}

dpkg -L talvoret | sort > "$work/own"
apt-get purge -y -q --autoremove talvoret > "$work/remove.log" 2>&1 || {
  cat "$work/remove.log"
  echo "the package did not remove" >&2
  exit 1
}
if dpkg-query -W talvoret > /dev/null 2>&1; then
  echo "talvoret is still known to dpkg after its purge" >&2
  exit 1
fi
# Nothing of the system lost, nothing of the package itself left.
files > "$work/after"
if [ -n "$(comm -23 "$work/before" "$work/after")" ]; then
  comm -23 "$work/before" "$work/after"
  echo "files of the system are gone after the purge ($apt_option)" >&2
  exit 1
fi
left=$(comm -12 "$work/own" "$work/after" | while read -r path; do
  [ -d "$path" ] || echo "$path"
done)
if [ -n "$left" ]; then
  echo "files of talvoret are left after its purge: $left" >&2
  exit 1
fi
# Every package it pulled in is gone, but those APT never removes by itself
# (Priority: required, such as mount, which systemd from the recommends of
# Qt's libraries brings along).
packages > "$work/packages-after"
kept=$(comm -13 "$work/packages-before" "$work/packages-after")
for package in $kept; do
  priority=$(dpkg-query -W -f '${Priority}' "$package")
  if [ "$priority" != required ]; then
    echo "$package, pulled in by talvoret, is still installed" >&2
    exit 1
  fi
  # As the files are found: through /usr for the /bin, /sbin and /lib a
  # package names (merged /usr).
  dpkg -L "$package" | while read -r path; do
    echo "$(readlink -f "$(dirname "$path")")/$(basename "$path")"
  done >> "$work/kept-files"
done
touch "$work/kept-files"
sort -u "$work/kept-files" -o "$work/kept-files"
# And no other file, but the system state that systemd's maintainer scripts
# make and Debian keeps after systemd's purge (the machine's id, the mount
# table link, the password files' backups, its state directories).
comm -13 "$work/before" "$work/after" | comm -23 - "$work/kept-files" |
  grep -v -x -E '/etc/machine-id|/etc/mtab|/etc/(g)?shadow-|/etc/(passwd|group)-|/var/lib/private|/var/lib/systemd(/.*)?' \
  > "$work/extra" || true
if [ -s "$work/extra" ]; then
  cat "$work/extra"
  echo "files are left after the purge ($apt_option)" >&2
  exit 1
fi
if [ -n "$kept" ]; then
  echo "kept by APT (Priority: required): $kept"
fi
rm -rf "$work"
echo "minimal system ($apt_option): installed, ran and removed cleanly"
