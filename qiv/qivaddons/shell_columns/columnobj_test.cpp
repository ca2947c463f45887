#include "qiv/qivaddons/shell_columns/columnobj.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace qiv::columnobj {
namespace {

using namespace platform;
namespace fs = std::filesystem;

void WriteFile(const fs::path &path, const std::string &bytes)
{
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Html(const std::string &title)
{
  return "<html><head><title>" + title + "</title></head><body>text</body></html>\n";
}

// The column handler where folders cannot be watched: every call stamps the
// item, its folder and its description file, and a change shows in the next
// call as soon as it changes a stamp.
class UnwatchedColumnsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    WatchFolders(false);
    dir_ = fs::temp_directory_path() / ("qivcolumns" + std::to_string(std::mt19937_64{std::random_device{}()}()));
    fs::create_directories(dir_);
    column_ = new TDescriptionColumn;
  }
  void TearDown() override
  {
    column_->Release();
    WatchFolders(true);
    fs::remove_all(dir_);
  }
  // The item's value in the column of property id pid; empty for none.
  std::string Value(const fs::path &file, DWORD pid)
  {
    SHCOLUMNDATA item;
    item.wszFile = WideFromUtf8(file.string());
    const SHCOLUMNID id{CLASS_DescriptionColumn, pid};
    VARIANT v;
    std::u16string text;
    if (column_->GetItemData(&id, &item, &v) == S_OK)
      text = v.bstrVal;
    VariantClear(v);
    return Utf8FromWide(text);
  }
  // Writes bytes in place of what the file held, keeping its size and its
  // modification time: only its change time moves.
  void Rewrite(const fs::path &path, const std::string &bytes)
  {
    const auto modified = fs::last_write_time(path);
    ASSERT_EQ(fs::file_size(path), bytes.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past a tick of the file system's clock
    WriteFile(path, bytes);
    fs::last_write_time(path, modified);
  }

  fs::path dir_;
  TDescriptionColumn *column_ = nullptr;
};

TEST_F(UnwatchedColumnsTest, ChangedStampsAreSeenByTheNextCall)
{
  const fs::path page = dir_ / "page.html", desc = dir_ / "DESCRIPT.ION";
  WriteFile(page, Html("First"));
  WriteFile(desc, "other.txt One\r\n");
  // Settled: what is read from them now is kept while their stamps hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(Value(page, 13), "First");
  EXPECT_EQ(Value(page, 13), "First");
  Rewrite(page, Html("Other"));
  EXPECT_EQ(Value(page, 13), "Other");

  Rewrite(desc, "page.html One\r\n");
  EXPECT_EQ(Value(page, 13), "One");
  Rewrite(desc, "page.html Two\r\n");
  EXPECT_EQ(Value(page, 13), "Two");
  fs::remove(desc);
  EXPECT_EQ(Value(page, 13), "Other");
  fs::remove(page);
  EXPECT_EQ(Value(page, 13), "");
}

}  // namespace
}  // namespace qiv::columnobj
