// SPDX-License-Identifier: GPL-3.0-or-later
// The host's errors in the programs' French: the common ones in words of
// their own, any other after a French lead with the C library's text.

#include "platform/system_errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace talvoret::platform {
namespace {

TEST(SystemErrors, TheErrorsOfALineAFileOrADiskHaveFrenchWords) {
  struct Case {
    int error;
    const char* text;
  };
  const Case cases[] = {
      {ENOENT, "n'existe pas"},
      {ENODEV, "périphérique absent"},
      {EACCES, "accès refusé"},
      {EBUSY, "périphérique occupé"},
      {EIO, "erreur d'entrée-sortie (support ou câble défectueux?)"},
      {ENOSPC, "plus de place sur le disque"},
      {EROFS, "support en lecture seule"},
      {ECONNREFUSED, "connexion refusée"},
      {ETIMEDOUT, "délai de connexion dépassé"},
      {EHOSTUNREACH, "hôte injoignable"},
  };
  for (const Case& c : cases) {
    const std::string text = SystemErrorText(c.error);
    EXPECT_EQ(text, c.text) << c.error;
    EXPECT_EQ(text.find(std::strerror(c.error)), std::string::npos)
        << "not the C library's words: " << text;
  }
}

TEST(SystemErrors, AnyOtherKeepsTheLibrarysTextAfterAFrenchLead) {
  EXPECT_EQ(SystemErrorText(EDOM), std::string("erreur du système (") + std::strerror(EDOM) + ")");
  EXPECT_EQ(SystemErrorText(0).rfind("erreur du système (", 0), 0u);
  EXPECT_EQ(SystemErrorText(99999).rfind("erreur du système (", 0), 0u) << "unknown numbers too";
}

TEST(SystemErrors, ALineHeldByAnotherProgramNamesIt) {
  EXPECT_EQ(LineLockedText(13253), "ligne déjà utilisée par le processus 13253");
}

}  // namespace
}  // namespace talvoret::platform
