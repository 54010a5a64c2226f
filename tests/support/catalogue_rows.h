// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's list row of a file the simulated service serves, its
// folders fetched from the top down as the browser does.

#include <cstdint>
#include <vector>

#include "app/application.h"
#include "app/application_insides.h"
#include "bank/browse_rows.h"
#include "service/catalogue.h"

namespace talvoret::testing {

inline bank::FolderRow FetchedFileRow(app::Application& app, const service::Catalogue& catalogue,
                                      const service::CatalogueEntry& file) {
  std::vector<uint32_t> chain;
  for (uint32_t id = file.parent; id != 0; id = catalogue.Find(id)->parent) chain.push_back(id);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) Insides(app).OpenFolder(*it);
  bank::FolderRow row;
  const bank::BankEntry* entry = Insides(app).bank().FindEntry(file.id);
  if (entry == nullptr) return row;
  row.name = entry->name;
  row.ext = entry->ext;
  row.kind = entry->kind;
  row.id = entry->id;
  row.size = entry->size;
  return row;
}

}  // namespace talvoret::testing
