#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a temporary root with DESTDIR and checks the tree:
# every file a user's desktop and shell look for, and each one accepted by
# its validator.
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/talvoret-install-XXXXXX")
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
share="$work/root/usr/share"
app=org.talvoret.Talvoret

fail=0
need() {
  if [ ! -e "$1" ]; then echo "missing: ${1#"$work/root"}"; fail=1; fi
}
for program in talvoret talvoret-cli talvoret-service talvoret-install; do need "$work/root/usr/bin/$program"; done
need "$share/applications/$app.desktop"
need "$share/icons/hicolor/scalable/apps/$app.svg"
need "$share/icons/hicolor/48x48/apps/$app.png"
need "$share/metainfo/$app.metainfo.xml"
for page in talvoret talvoret-cli talvoret-service talvoret-install; do
  need "$share/man/man1/$page.1.gz"
  need "$share/man/fr/man1/$page.1.gz"
done
need "$share/bash-completion/completions/talvoret-cli"
need "$share/talvoret/TALVORET.SRV"
need "$share/talvoret/TALVORET.MOD"
need "$share/talvoret/catalogue"
need "$share/talvoret/TALVORET.BNK/MIRVO.BNK"
need "$share/doc/talvoret/copyright"
need "$share/doc/talvoret/talvoret-service.conf"
need "$work/root/usr/lib/systemd/system/talvoret-service.service"
[ "$fail" = 0 ] || exit 1

desktop-file-validate "$share/applications/$app.desktop"
appstreamcli validate --no-net --pedantic "$share/metainfo/$app.metainfo.xml" >/dev/null || {
  appstreamcli validate --no-net --pedantic "$share/metainfo/$app.metainfo.xml"; exit 1; }
for page in "$share"/man/man1/*.1.gz "$share"/man/fr/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then echo "$page: $warnings"; exit 1; fi
done
# Every page says where its environment, its files and its exit status are,
# in both languages.
for page in talvoret talvoret-cli talvoret-service talvoret-install; do
  for section in ENVIRONMENT FILES "EXIT STATUS"; do
    zcat "$share/man/man1/$page.1.gz" | grep -qx ".SH $section" ||
      { echo "$page(1): no $section section"; exit 1; }
  done
  for section in ENVIRONNEMENT FICHIERS "CODE DE SORTIE"; do
    zcat "$share/man/fr/man1/$page.1.gz" | grep -qx ".SH $section" ||
      { echo "$page(1) fr: no $section section"; exit 1; }
  done
done
# The exit statuses of talvoret-cli's manual page are those of its --help.
for status in 3 4 5 6 7 8; do
  zcat "$share/man/man1/talvoret-cli.1.gz" | grep -qx ".B $status" ||
    { echo "talvoret-cli(1): no exit status $status"; exit 1; }
  "$work/root/usr/bin/talvoret-cli" --help | grep -q "^  $status  " ||
    { echo "talvoret-cli --help: no exit status $status"; exit 1; }
done
bash -n "$share/bash-completion/completions/talvoret-cli"
unit="$work/root/usr/lib/systemd/system/talvoret-service.service"
grep -q '^ExecStart=/usr/bin/talvoret-service ' "$unit" || { echo "unit: ExecStart"; exit 1; }
# The example configuration is one the program reads: it goes as far as the
# accounts, which are not there.
said=$(TALVORET_SERVICE_ACCOUNTS='' "$work/root/usr/bin/talvoret-service" \
  --config "$share/doc/talvoret/talvoret-service.conf" 2>&1 || true)
case "$said" in *"no account"*) ;; *) echo "example configuration: $said"; exit 1 ;; esac

# The completion offers the commands, and entries of the local bank.
# shellcheck disable=SC1091
source "$share/bash-completion/completions/talvoret-cli"
COMP_WORDS=(talvoret-cli up); COMP_CWORD=1; _talvoret_cli
[ "${COMPREPLY[*]}" = "update" ] || { echo "completion of 'up': ${COMPREPLY[*]}"; exit 1; }
COMP_WORDS=(talvoret-cli ls --s); COMP_CWORD=2; _talvoret_cli
[ "${COMPREPLY[*]}" = "--sort --service" ] || { echo "completion of 'ls --s': ${COMPREPLY[*]}"; exit 1; }
echo "install tree ok"
