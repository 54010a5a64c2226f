// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Consumers of the catalogue streams; the catalogue implements them.

#include <cstddef>
#include <cstdint>

namespace talvoret::receive {

class CatalogueHandlers {
 public:
  virtual ~CatalogueHandlers() = default;
  // The bytes after byte 0 of an identification frame; `length` bounds them.
  virtual void OnBankIdentification(const uint8_t* message, size_t length) = 0;
  virtual void OnDirectoryEntries(const uint8_t* bytes, uint16_t length) = 0;
  virtual void OnDescriptionText(const uint8_t* bytes, uint16_t length) = 0;
  virtual void OnNews(const uint8_t* bytes, uint16_t length) = 0;
};

}  // namespace talvoret::receive
