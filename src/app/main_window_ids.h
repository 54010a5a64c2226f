// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Control ids of the main window (dialog 1). The desktop window registers its
// widgets under these ids; the browsing model and the window's commands
// address them through platform::DialogControls.

namespace talvoret::app::mainwindow {

// Catalogue half.
inline constexpr int kPathBox = 102;      // drop-down list: shown folder first, then its ancestors
inline constexpr int kFileList = 105;     // owner-drawn list: item k is row k
inline constexpr int kSortBox = 141;      // drop-down list: name, size, date
inline constexpr int kSizeText = 107;     // size of the selected file
inline constexpr int kTimeText = 108;     // its estimated transfer time
inline constexpr int kDateText = 150;     // its date
inline constexpr int kDescription = 104;  // read-only multi-line edit
inline constexpr int kReceive = 106;      // "&Recevoir"
inline constexpr int kDescribe = 103;     // "&Descriptif"
inline constexpr int kAdd = 100;          // "&Ajouter"

// Download-list half.
inline constexpr int kDownloadList = 109;
inline constexpr int kTotalSize = 120;
inline constexpr int kTotalTime = 121;
inline constexpr int kReceiveList = 110;  // "Recevoir la &liste"
inline constexpr int kClearList = 111;    // "&Vider la liste"

// Commands.
inline constexpr int kSaveBank = 113;        // "&Sauvegarder"
inline constexpr int kUpdateBank = 114;      // "&Mettre à jour..."
inline constexpr int kCompleteFolder = 140;  // "Com&pléter le dossier"
inline constexpr int kConnect = 101;         // "&Connexion" / "Dé&connexion"
inline constexpr int kService = 151;         // "S&ervice..."
inline constexpr int kModem = 115;           // "M&odem..."
inline constexpr int kPreferences = 116;     // "&Préférences..."
inline constexpr int kQuit = 122;            // "&Quitter"

}  // namespace talvoret::app::mainwindow
