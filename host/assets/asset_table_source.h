#pragma once
// Renders the C++ source of a generated asset table.

#include <cstddef>
#include <string>
#include <vector>

#include "host/assets/perfect_hash_builder.h"

namespace kaveno::host {

struct TableEntry {
  std::string key;         // "/" + path relative to the input folder
  std::string compressed;  // Brotli stream of the file
  std::size_t size = 0;    // length of the file itself
};

struct PageHashes {
  std::string page;
  std::vector<std::string> hashes;
};

struct TableSource {
  std::string accessor;    // name of the function returning the table
  std::vector<TableEntry> entries;  // in key order
  PerfectHash hash;                 // slots of entries, index for index
  std::vector<std::string> scriptHashes;
  std::vector<PageHashes> pages;
};

std::string renderTableSource(const TableSource& table);

}  // namespace kaveno::host
