// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system_errors.h"

#include <cerrno>
#include <cstring>

namespace talvoret::platform {
namespace {

// Puts errno values and lock conflicts into French phrases that follow a device or file name. A
// fixed table is searched for the errno, and a value with no entry falls back to the C library's
// text. Nothing is remembered between calls, so they may come in any order.
struct ErrorWords {
  int error;
  const char* text;
};

// What a user meets on a serial line, a TCP bridge, a file or a disk.
constexpr ErrorWords kErrorWords[] = {
    {ENOENT, "n'existe pas"},
    {ENODEV, "périphérique absent"},
    {ENXIO, "périphérique absent"},
    {EACCES, "accès refusé"},
    {EPERM, "opération non permise"},
    {EBUSY, "périphérique occupé"},
    {EIO, "erreur d'entrée-sortie (support ou câble défectueux?)"},
    {ENOSPC, "plus de place sur le disque"},
    {EDQUOT, "quota de disque dépassé"},
    {EROFS, "support en lecture seule"},
    {EFBIG, "fichier trop grand"},
    {ENOTDIR, "un élément du chemin n'est pas un répertoire"},
    {EISDIR, "c'est un répertoire"},
    {EEXIST, "existe déjà"},
    {ENAMETOOLONG, "nom trop long"},
    {ELOOP, "lien symbolique refusé"},
    {EMFILE, "trop de fichiers ouverts"},
    {ENFILE, "trop de fichiers ouverts"},
    {ENOMEM, "mémoire insuffisante"},
    {ENOTTY, "ce n'est pas un périphérique série"},
    {ETXTBSY, "fichier en cours d'utilisation"},
    {ECONNREFUSED, "connexion refusée"},
    {ECONNRESET, "connexion coupée par l'autre côté"},
    {EPIPE, "connexion fermée par l'autre côté"},
    {ETIMEDOUT, "délai de connexion dépassé"},
    {EHOSTUNREACH, "hôte injoignable"},
    {ENETUNREACH, "réseau injoignable"},
    {ENETDOWN, "réseau hors service"},
    {EADDRNOTAVAIL, "adresse indisponible"},
};

}  // namespace

std::string SystemErrorText(int error) {
  // The first match wins, so two errno names sharing one number on some host would simply give the
  // earlier entry's words.
  for (const ErrorWords& words : kErrorWords) {
    if (words.error == error) return words.text;
  }
  // strerror may point to storage a later call reuses; building the string here copies the text.
  // EINVAL, for one, has no table entry and comes this way.
  return std::string("erreur du système (") + std::strerror(error) + ")";
}

std::string LineLockedText(pid_t holder) {
  return "ligne déjà utilisée par le processus " + std::to_string(holder);
}

}  // namespace talvoret::platform
