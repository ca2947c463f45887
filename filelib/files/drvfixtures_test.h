// Shared scaffolding of the document, archive and video driver tests: files
// written into a private temporary folder, and one identification through a
// driver or its family with what it left in the handle.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>

#include "filelib/filebase.h"

namespace qiv::drvfixtures {

inline constexpr std::string_view MALFORMED = " (MALFORMED)";

// What one identification left in the handle.
struct TRun {
  int status = FILE_STATUS_NOTTYPE;
  int member = -1;
  tfileinfo info;
  tmetadata metadata;

  const std::string &fileinfo(int idx) const { return info.data_string[static_cast<std::size_t>(idx)]; }
  const std::string &field(int idx) const { return metadata.data[static_cast<std::size_t>(idx)]; }
  const std::string &description() const { return fileinfo(FILE_FILEINFO_STRING_COMMENT_INDEX); }
  bool malformed() const { return description().ends_with(MALFORMED); }
};

// A family's five routing routines.
struct TFamily {
  xxx_open open;
  int (*readinfo)(tdhandle);
  xxx_getinfo getinfo;
  xxx_getmetadata getmetadata;
  xxx_close close;
};

class DriverTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    char templ[] = "/tmp/qivdrvXXXXXX";
    const char *made = ::mkdtemp(templ);
    ASSERT_NE(made, nullptr);
    dir_ = made;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }

  std::string Write(const std::string &bytes, std::string_view name = "input")
  {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // Through a family, as the identification chain does.
  static TRun IdentifyFile(const TFamily &family, const std::string &path)
  {
    TRun run;
    tdhandle h = family.open(path, FILE_OPEN_FLAGS_READ);
    if (h == nullptr)
      return run;
    run.member = h->handleridx;
    run.status = family.readinfo(h);
    EXPECT_EQ(family.getinfo(h, run.info), FILE_STATUS_OK);
    EXPECT_EQ(family.getmetadata(h, run.metadata), FILE_STATUS_OK);
    EXPECT_EQ(family.close(h), FILE_STATUS_OK);
    return run;
  }

  TRun Identify(const TFamily &family, const std::string &bytes) { return IdentifyFile(family, Write(bytes)); }

  // Through one driver.
  static TRun RunFile(const tfilehandlers &driver, const std::string &path, bool idonly = false)
  {
    TRun run;
    tdhandle h = driver.open(path, FILE_OPEN_FLAGS_READ);
    EXPECT_NE(h, nullptr);
    if (h == nullptr)
      return run;
    run.status = driver.readinfo(h, idonly);
    run.info = h->fileinfo;
    run.metadata = h->metadata;
    EXPECT_EQ(driver.close(h), FILE_STATUS_OK);
    return run;
  }

  TRun Run(const tfilehandlers &driver, const std::string &bytes, bool idonly = false)
  {
    return RunFile(driver, Write(bytes), idonly);
  }

  // True when a program is on the PATH.
  static bool HaveTool(const std::string &name)
  {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::string dir_;
};

}  // namespace qiv::drvfixtures
