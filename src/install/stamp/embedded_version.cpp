// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every program so that the installer (and what(1)) can read its
// version from the file without running it.

extern const char kTalvoretEmbeddedVersion[];
[[gnu::used]] const char kTalvoretEmbeddedVersion[] = "@(#)talvoret " TALVORET_VERSION;
