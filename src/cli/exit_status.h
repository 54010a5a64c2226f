// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The exit statuses of talvoret-cli: one per class of failure, so that a
// script can tell a line it cannot have from an entry that is not there.

#include "app/failure.h"

namespace talvoret::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitConfiguration = 3;
inline constexpr int kExitLineUnavailable = 4;
inline constexpr int kExitCallFailed = 5;
inline constexpr int kExitNotFound = 6;
inline constexpr int kExitTransferFailed = 7;
inline constexpr int kExitLocalFile = 8;
// A signal N ends the program with 128 + N.
inline constexpr int kExitSignalBase = 128;

constexpr int ExitStatusOf(app::Failure failure) {
  switch (failure) {
    case app::Failure::None:
      return kExitOk;
    case app::Failure::Other:
      return kExitFailure;
    case app::Failure::Configuration:
      return kExitConfiguration;
    case app::Failure::LineUnavailable:
      return kExitLineUnavailable;
    case app::Failure::CallFailed:
      return kExitCallFailed;
    case app::Failure::NotFound:
      return kExitNotFound;
    case app::Failure::Transfer:
      return kExitTransferFailed;
    case app::Failure::LocalFile:
      return kExitLocalFile;
  }
  return kExitFailure;
}

// The table of --help (the manual page and docs/cli.md give the same one).
inline constexpr char kExitStatusTable[] =
    "Codes de sortie:\n"
    "  0    réussite\n"
    "  1    autre échec (banque endommagée, réglages non écrits, ...)\n"
    "  2    erreur d'utilisation (option, argument ou commande inconnus)\n"
    "  3    configuration incomplète: aucune ligne configurée, aucun service choisi,\n"
    "       service inconnu, type de service qui ne s'appelle pas par cette ligne\n"
    "  4    ligne indisponible: périphérique absent ou refusé, verrouillé par un\n"
    "       autre programme, passerelle TCP qui refuse la connexion\n"
    "  5    appel ou connexion au service échoué (pas de réponse, accès refusé,\n"
    "       appel annulé)\n"
    "  6    entrée introuvable dans le catalogue (ou dossier au lieu de fichier)\n"
    "  7    transfert échoué ou interrompu\n"
    "  8    fichier local ou disque: répertoire de réception, écriture, place\n"
    "  128+N  fin par le signal N (130: Ctrl-C trois fois, 143: SIGTERM)\n"
    "Quand plusieurs fichiers échouent différemment, le code le plus élevé l'emporte.\n";

}  // namespace talvoret::cli
