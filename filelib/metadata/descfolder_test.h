// For the description-file tests: the entries of a table as pairs, and a
// fixture of a scratch folder whose description file the tests write and
// read through the store.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "filelib/metadata/descfixtures_test.h"
#include "filelib/metadata/describe.h"
#include "filelib/metadata/qiv.h"

namespace qiv::descfixture {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline Entries EntriesOf(const TNameTable &table)
{
  Entries entries;
  for (int32_t i = 0; i < table.Count(); ++i)
    entries.emplace_back(table.At(i)->FileName, table.At(i)->Description);
  return entries;
}

class DescriptionFolderTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

  std::string File() const { return dir / DESCRIPTION_FILE_NAME; }

  // Applies update to a writable object on the folder and writes it back;
  // answers the object's status after Done.
  int Update(const std::function<void(TExtDescription &)> &update)
  {
    TExtDescription desc(dir.path(), false, false);
    update(desc);
    desc.status = 0;
    desc.Done();
    return desc.status;
  }

  Entries Read() { return EntriesOf(TExtDescription(dir.path(), false, true).NameTable); }

  ScratchFolder dir;
};

}  // namespace qiv::descfixture
