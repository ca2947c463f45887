// The XMP sidecar store: names, reading, setters and writing.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "filelib/metadata/pad.h"
#include "filelib/metadata/storeio.h"
#include "filelib/metadata/xmp.h"
#include "platform/xattr.h"
#include "testsupport/processes.h"
#include "testsupport/xmptest.h"

namespace qiv {
namespace {

using xmptest::Description;
using xmptest::NS_ALL;
using xmptest::Packet;

class XmpStore : public xmptest::TempFolder {
protected:
  // readinfo's status on a read handle for name, and the title it read.
  int ReadTitle(const std::string &name, std::string &title)
  {
    // A failed open yields 0 rather than a readinfo status, and the title is then left untouched.
    tdhandle fdh = xmp_open(dir + name, FILE_OPEN_FLAGS_READ);
    if (!fdh)
      return 0;
    // The status is kept before getmetadata so the title can be checked even when readinfo did not
    // return OK.
    int result = xmp_readinfo(fdh);
    tmetadata md;
    EXPECT_EQ(xmp_getmetadata(fdh, md), FILE_STATUS_OK);
    title = md.data[FILE_METADATA_TITLE_INDEX];
    EXPECT_EQ(xmp_close(fdh), FILE_STATUS_OK);
    return result;
  }
};

const std::string TITLE_T = Packet(
    Description("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>", NS_ALL));

// Sidecar names drop only the last extension and add .xmp, while a name with no extension or only
// a leading dot gets .xmp appended, and a name that is itself an XMP file in any case yields an
// empty name. A sidecar existing in another letter case is returned until the exact
// lowercase-extension name exists, which then wins.
TEST_F(XmpStore, SidecarNames)
{
  Write("photo.jpg", "j");
  EXPECT_EQ(XMPSidecarName(dir + "photo.jpg"), dir + "photo.xmp");
  EXPECT_EQ(XMPSidecarName(dir + "archive.tar.gz"), dir + "archive.tar.xmp");
  EXPECT_EQ(XMPSidecarName(dir + "README"), dir + "README.xmp");
  EXPECT_EQ(XMPSidecarName(dir + ".bashrc"), dir + ".bashrc.xmp");
  EXPECT_EQ(XMPSidecarName(dir + "notes.XMP"), "");
  Write("PHOTO.XMP", "x");
  EXPECT_EQ(XMPSidecarName(dir + "photo.jpg"), dir + "PHOTO.XMP");
  Write("photo.xmp", "x");
  EXPECT_EQ(XMPSidecarName(dir + "photo.jpg"), dir + "photo.xmp");
}

TEST_F(XmpStore, ReadinfoStatuses)
{
  std::string title;
  Write("photo.jpg", "j");
  // A file with no sidecar at all is reported as not this store's type.
  EXPECT_EQ(ReadTitle("photo.jpg", title), FILE_STATUS_NOTTYPE);  // no sidecar
  Write("photo.xmp", TITLE_T);
  EXPECT_EQ(ReadTitle("photo.jpg", title), FILE_STATUS_OK);
  EXPECT_EQ(title, "T");
  Write("notes.XMP", TITLE_T);
  // Naming the sidecar itself gives NOTTYPE, since such a name has no sidecar of its own.
  EXPECT_EQ(ReadTitle("notes.XMP", title), FILE_STATUS_NOTTYPE);
  Write("garbage.txt", "t");
  Write("garbage.xmp", "\x01\x02 not xml <<<");
  // A sidecar that is not XML still reads as OK, only with an empty title.
  EXPECT_EQ(ReadTitle("garbage.txt", title), FILE_STATUS_OK);
  EXPECT_EQ(title, "");
}

// A write handle opens for a file that does not exist, but readinfo on it refuses with
// UNSUPPORTED_OP without consulting the sidecar beside it; a read handle cannot be opened at all
// for the missing file.
TEST_F(XmpStore, ReadinfoOfAMissingFileAnswersBeforeTheSidecar)
{
  Write("photo.xmp", TITLE_T);
  tdhandle fdh = xmp_open(dir + "photo.jpg", FILE_OPEN_FLAGS_WRITE);  // a write handle needs no file
  ASSERT_NE(fdh, nullptr);
  EXPECT_EQ(xmp_readinfo(fdh), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(xmp_close(fdh), FILE_STATUS_OK);
  EXPECT_EQ(xmp_open(dir + "photo.jpg", FILE_OPEN_FLAGS_READ), nullptr);
}

TEST_F(XmpStore, SidecarFoundInAnotherCase)
{
  std::string title;
  Write(".bashrc", "b");
  // The sidecar name for ".bashrc" is ".bashrc.xmp", matched here against ".BASHRC.Xmp" regardless
  // of case.
  Write(".BASHRC.Xmp", TITLE_T);
  EXPECT_EQ(ReadTitle(".bashrc", title), FILE_STATUS_OK);
  EXPECT_EQ(title, "T");
}

// Each lookup consults the folder afresh, so a sidecar made or removed between calls changes the
// very next answer.
TEST_F(XmpStore, SidecarsComingAndGoingAreSeenAtOnce)
{
  std::string title;
  Write("photo.jpg", "j");
  EXPECT_EQ(ReadTitle("photo.jpg", title), FILE_STATUS_NOTTYPE);
  Write("Photo.XMP", TITLE_T);
  EXPECT_EQ(XMPSidecarName(dir + "photo.jpg"), dir + "Photo.XMP");
  EXPECT_EQ(ReadTitle("photo.jpg", title), FILE_STATUS_OK);
  Write("photo.xmp", "<x/>");
  EXPECT_EQ(XMPSidecarName(dir + "photo.jpg"), dir + "photo.xmp");
  ASSERT_EQ(std::remove((dir + "photo.xmp").c_str()), 0);
  EXPECT_EQ(XMPSidecarName(dir + "photo.jpg"), dir + "Photo.XMP");
  ASSERT_EQ(std::remove((dir + "Photo.XMP").c_str()), 0);
  // With no sidecar present in any case, the exact derived name is still returned even though
  // nothing exists there.
  EXPECT_EQ(XMPSidecarName(dir + "photo.jpg"), dir + "photo.xmp");
  EXPECT_EQ(ReadTitle("photo.jpg", title), FILE_STATUS_NOTTYPE);
}

// Folders and symbolic links among the names that could be the sidecar: an
// exact name counts when something is behind it, another letter case when
// it is no folder (a dangling link included), the first in listing order.
TEST_F(XmpStore, SidecarAmongFoldersAndLinks)
{
  // Each case builds its own subfolder from entries made in order, then checks which name the
  // lookup for photo.jpg picks there.
  const struct {
    const char *name;
    std::vector<std::pair<std::string, std::string>> entries;  // name, "dir" / "file" / link target
    const char *sidecar;
  } cases[] = {
      {"FolderInAnotherCaseIsSkipped", {{"PHOTO.XMP", "dir"}, {"Photo.xmp", "file"}}, "Photo.xmp"},
      {"ExactFolderCounts", {{"photo.xmp", "dir"}, {"PHOTO.XMP", "file"}}, "photo.xmp"},
      {"ExactDanglingLinkDoesNot", {{"photo.xmp", "->nowhere"}, {"PHOTO.XMP", "file"}}, "PHOTO.XMP"},
      {"LinkToAFileCounts", {{"Photo.XMP", "->t.txt"}, {"t.txt", "file"}}, "Photo.XMP"},
      {"LinkToAFolderIsSkipped", {{"PHOTO.XMP", "->d"}, {"d", "dir"}}, "photo.xmp"},
      {"DanglingLinkInAnotherCaseCounts", {{"PHOTO.XMP", "->nowhere"}}, "PHOTO.XMP"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir + c.name + "/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const auto &[entry, what] : c.entries) {
      if (what == "dir")
        ASSERT_EQ(::mkdir((folder + entry).c_str(), 0700), 0);
      else if (what == "file")
        Write(std::string(c.name) + "/" + entry, "<x/>");
      else
        ASSERT_EQ(::symlink(what.substr(2).c_str(), (folder + entry).c_str()), 0);
    }
    EXPECT_EQ(XMPSidecarName(folder + "photo.jpg"), folder + c.sidecar);
  }
}

TEST_F(XmpStore, ConcurrentLookupsWhileSidecarsAppear)
{
  // Even-numbered photos get a sidecar in another letter case, while odd ones get none.
  for (int i = 0; i < 20; ++i) {
    Write("f" + std::to_string(i) + ".jpg", "j");
    if (i % 2 == 0)
      Write("F" + std::to_string(i) + ".XMP", TITLE_T);
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 80; ++i) {
        int n = (t + i) % 20;
        std::string title;
        int status = ReadTitle("f" + std::to_string(n) + ".jpg", title);
        // Even photos must read OK with title "T" and odd ones NOTTYPE; any other outcome is
        // counted.
        if (n % 2 == 0 ? status != FILE_STATUS_OK || title != "T" : status != FILE_STATUS_NOTTYPE)
          ++wrong;
      }
    });
  // New unrelated sidecars are written while the threads read, so the folder changes under their
  // case-insensitive lookups.
  for (int i = 0; i < 100; ++i)
    Write("other" + std::to_string(i) + ".xmp", "<x/>");
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(XmpStore, Capabilities)
{
  tcapabilities caps;
  ASSERT_EQ(xmp_getcapabilities("", caps), FILE_STATUS_OK);
  // Every element index from 1 to FILE_MAX_METADATA_ELEMENTS inclusive is readable, and every one
  // but the EULA is writable.
  for (int i = 1; i <= FILE_MAX_METADATA_ELEMENTS; ++i) {
    EXPECT_EQ(caps.read_metadata[i], FILE_CAPABILITIES_SUPPORTED);
    EXPECT_EQ(caps.write_metadata[i],
              i == FILE_METADATA_EULA_INDEX ? FILE_CAPABILITIES_UNSUPPORTED : FILE_CAPABILITIES_SUPPORTED);
  }
  EXPECT_EQ(caps.read_fileinfo_length_metadatadate, FILE_CAPABILITIES_SUPPORTED);
  EXPECT_EQ(caps.read_fileinfo_length_comment, FILE_CAPABILITIES_SUPPORTED);
}

TEST_F(XmpStore, Setters)
{
  // No photo.jpg is written first, since a write handle needs no file.
  tdhandle fdh = xmp_open(dir + "photo.jpg", FILE_OPEN_FLAGS_WRITE);
  ASSERT_NE(fdh, nullptr);
  // Usage terms are refused as unsupported when a value is given, and as an invalid parameter when
  // both arguments are empty.
  EXPECT_EQ(xmp_setusageterms(fdh, std::nullopt, std::string("u")), FILE_STATUS_UNSUPPORTED);
  EXPECT_EQ(xmp_setusageterms(fdh, std::nullopt, std::nullopt), FILE_STATUS_INVALIDPARAM);
  // A 300-character short description is refused without a language, yet accepted with "fr", where
  // it is stored as a "fr=" entry in shortdescription_extra.
  EXPECT_EQ(xmp_setshortdescription(fdh, std::nullopt, std::string(300, 's')), FILE_STATUS_INVALIDPARAM);
  EXPECT_EQ(xmp_setshortdescription(fdh, std::string("fr"), std::string(300, 's')), FILE_STATUS_OK);
  EXPECT_EQ(fdh->metadata.shortdescription_extra[0], "fr=" + std::string(300, 's'));
  EXPECT_EQ(xmp_setshortdescription(fdh, std::nullopt, std::string("short")), FILE_STATUS_OK);
  // License type 5 is stored as the text "open source", while 8 is out of range and refused.
  EXPECT_EQ(xmp_setlicensetype(fdh, 5), FILE_STATUS_OK);
  EXPECT_EQ(fdh->metadata.data[FILE_METADATA_LICENSETYPE_INDEX], "open source");
  EXPECT_EQ(xmp_setlicensetype(fdh, 8), FILE_STATUS_INVALIDPARAM);
  EXPECT_EQ(xmp_settitle(fdh, std::string("de"), std::string("Titel")), FILE_STATUS_OK);
  EXPECT_EQ(fdh->metadata.title_extra[0], "de=Titel");
  EXPECT_EQ(xmp_setformat(fdh, std::string("image/jpeg")), FILE_STATUS_OK);
  EXPECT_EQ(fdh->fileinfo.data_string[FILE_FILEINFO_STRING_MIME_INDEX], "image/jpeg");
  EXPECT_EQ(xmp_setlanguage(fdh, std::string("en,de")), FILE_STATUS_OK);
  EXPECT_EQ(xmp_setorigin(fdh, std::string("not a uri")), FILE_STATUS_INVALIDPARAM);
  EXPECT_EQ(xmp_settype(fdh, std::nullopt), FILE_STATUS_INVALIDPARAM);
  EXPECT_EQ(xmp_close(fdh), FILE_STATUS_OK);
  // Closing the write handle writes the sidecar even though the photo itself was never made.
  EXPECT_TRUE(Exists("photo.xmp"));
}

TEST_F(XmpStore, AClearedLanguageListAloneIsWritten)
{
  Write("photo.jpg", "j");
  auto save = [&](const std::string &languages) {
    tdhandle fdh = xmp_open(dir + "photo.jpg", FILE_OPEN_FLAGS_WRITE);
    EXPECT_EQ(xmp_setlanguage(fdh, languages), FILE_STATUS_OK);
    EXPECT_EQ(xmp_close(fdh), FILE_STATUS_OK);
  };
  save("de, fr");
  EXPECT_NE(Bytes("photo.xmp").find("fr"), std::string::npos);
  // Saving an empty list must drop dc:language from the sidecar, not leave the earlier "de, fr".
  save("");
  EXPECT_EQ(Bytes("photo.xmp").find("dc:language"), std::string::npos);
}

TEST_F(XmpStore, SettersRefuseAReadHandle)
{
  Write("photo.jpg", "j");
  tdhandle fdh = xmp_open(dir + "photo.jpg", FILE_OPEN_FLAGS_READ);
  ASSERT_NE(fdh, nullptr);
  // Setters check the handle's mode and refuse on a read handle with UNSUPPORTED_OP.
  EXPECT_EQ(xmp_settitle(fdh, std::nullopt, std::string("t")), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(xmp_setlicensetype(fdh, 1), FILE_STATUS_UNSUPPORTED_OP);
  EXPECT_EQ(xmp_close(fdh), FILE_STATUS_OK);
}

// One field of a file's sidecar written through a write handle: the close's
// status.
int WriteField(const std::string &fname, int field, const std::string &value)
{
  tdhandle fdh = xmp_open(fname, FILE_OPEN_FLAGS_WRITE);
  if (!fdh)
    return FILE_STATUS_ACCESS_DENIED;
  // Only the title and the creator are handled, and any other field index writes the creator; the
  // setter's status is ignored so only the close's status is returned.
  if (field == FILE_METADATA_TITLE_INDEX)
    (void)xmp_settitle(fdh, std::nullopt, value);
  else
    (void)xmp_setcreator(fdh, value);
  return xmp_close(fdh);
}

// The field of a file's sidecar as a number; -1 when it is not there.
int FieldNumber(const std::string &fname, int field)
{
  tdhandle fdh = xmp_open(fname, FILE_OPEN_FLAGS_READ);
  if (!fdh)
    return -1;
  tmetadata md;
  // Both readinfo and getmetadata must succeed, or the field counts as absent.
  const bool read = xmp_readinfo(fdh) == FILE_STATUS_OK && xmp_getmetadata(fdh, md) == FILE_STATUS_OK;
  (void)xmp_close(fdh);
  const std::string &value = md.data[static_cast<std::size_t>(field)];
  // An empty value also counts as absent, so a field never written reads as -1.
  return read && !value.empty() ? std::stoi(value) : -1;
}

// Two programs writing different fields of one sidecar at once, each value
// one more than the last: every rewrite starts from what the one before
// wrote, so each finds its own last value after its write, never sees the
// other's field go back to an older value, and the sidecar keeps both last
// values.
TEST_F(XmpStore, WritersInTwoProcessesKeepBothFields)
{
  Write("photo.jpg", "jpg");
  const std::string fname = dir + "photo.jpg";
  constexpr int ROUNDS = 60;
  const int fields[] = {FILE_METADATA_TITLE_INDEX, FILE_METADATA_CREATOR_INDEX};
  // Worker w writes fields[w] and reads fields[1 - w]; both processes are expected to exit with
  // code 0 when their lambda returns true.
  const std::vector<int> codes = fixture::InProcesses(2, [&](int w) {
    int seen = -1;
    for (int i = 0; i < ROUNDS; ++i) {
      if (WriteField(fname, fields[w], std::to_string(i)) != FILE_STATUS_OK)
        return false;
      // The other process's field must never drop below the value seen in the round before, which
      // starts at -1 so an absent field passes at first.
      const int other = FieldNumber(fname, fields[1 - w]);
      if (FieldNumber(fname, fields[w]) != i || other < seen)
        return false;
      seen = other;
    }
    return true;
  });
  EXPECT_EQ(codes, std::vector<int>(2, 0));
  EXPECT_EQ(FieldNumber(fname, FILE_METADATA_TITLE_INDEX), ROUNDS - 1);
  EXPECT_EQ(FieldNumber(fname, FILE_METADATA_CREATOR_INDEX), ROUNDS - 1);
  // After all rounds only the photo and its sidecar remain, with no temporary or lock files left
  // behind.
  EXPECT_EQ(Names(), (std::vector<std::string>{"photo.jpg", "photo.xmp"}));
}

// The two stores a window saves beside the file, with what opens, titles
// and closes each, and the file each writes.
using TLangSetter = int (*)(tdhandle, const std::optional<std::string> &, const std::optional<std::string> &);
// Each row pairs a store's open, language-aware title setter and telling close with the name of
// the file it writes beside photo.jpg.
const struct {
  const char *name;
  xxx_open open;
  TLangSetter settitle;
  int (*close)(tdhandle, int &, std::string_view &);
  const char *file;
} WINDOW_STORES[] = {{"sidecar", xmp_open, xmp_settitle, XmpCloseTelling, "photo.xmp"},
                     {"PAD file", pad_open, pad_settitle, PadCloseTelling, "photo.jpg.xml"}};

// A window's save of the sidecar or of the PAD file (CloseForItem with
// TItemCheck::MustExist) writes nothing for a file erased or renamed since
// the window opened it, and says why; a sidecar that may not be written
// tells that instead.
TEST_F(XmpStore, AWindowsSaveWritesNoStoreBesideAFileThatWent)
{
  // Root ignores folder permissions, so for root the read-only folder case expects the save to
  // succeed with no reason given.
  const bool root = ::geteuid() == 0;
  const struct {
    const char *what;
    std::function<void(const std::string &dir)> meanwhile;
    std::string_view why;
    bool written;
  } cases[] = {
      {"erased", [](const std::string &d) { ASSERT_EQ(::unlink((d + "photo.jpg").c_str()), 0); }, ITEM_GONE_TEXT,
       false},
      {"renamed",
       [](const std::string &d) { ASSERT_EQ(::rename((d + "photo.jpg").c_str(), (d + "other.jpg").c_str()), 0); },
       ITEM_GONE_TEXT, false},
      {"in a folder that may not be written",
       [root](const std::string &d) {
         if (!root) {
           ASSERT_EQ(::chmod(d.c_str(), 0555), 0);
         }
       },
       root ? "" : "Writing there is not permitted.", root},
      {"left alone", [](const std::string &) {}, "", true},
  };
  for (const auto &store : WINDOW_STORES) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(store.name) + ", " + c.what);
      Write("photo.jpg", "jpg");
      // The handle is opened and titled before the change, so the save works on a file that has
      // gone since.
      tdhandle fdh = store.open(dir + "photo.jpg", FILE_OPEN_FLAGS_WRITE);
      ASSERT_EQ(store.settitle(fdh, std::nullopt, std::string("Saved title")), FILE_STATUS_OK);
      c.meanwhile(dir);
      // The names are taken after the change but before the close, so a failed save must leave the
      // folder exactly so.
      const std::vector<std::string> kept = Names();
      std::string_view why = "(not told)";
      const int status = CloseForItem(fdh, TItemCheck::MustExist, store.close, why);
      ::chmod(dir.c_str(), 0755);
      EXPECT_EQ(why, c.why);
      EXPECT_EQ(status == FILE_STATUS_OK, c.written);
      EXPECT_EQ(Exists(store.file), c.written);
      if (!c.written) {
        EXPECT_EQ(Names(), kept);  // nothing made, no temporary file left
      }
      // Every entry is removed so the next case starts from an empty folder.
      for (const std::string &name : Names())
        std::remove((dir + name).c_str());
    }
  }
}

// A window's save of the sidecar or of the PAD file that cannot be made
// safely says its true reason, and the store stays as it was (or as
// another program left it): that program wrote into it right after the
// save read it; its access list (NFS 4's form here) cannot be given to the
// new file; or its folder was moved away after the read.
TEST_F(XmpStore, ASaveLeftUndoneSaysItsTrueReason)
{
  const std::string theirs = "<!-- theirs -->";
  enum class Meanwhile { WrittenInto, AccessListRefused, FolderMoved };
  const struct {
    const char *what;
    Meanwhile meanwhile;
    std::string_view why;
  } cases[] = {
      {"written into after the read", Meanwhile::WrittenInto, CHANGED_MEANWHILE_TEXT},
      {"an access list the new file cannot take", Meanwhile::AccessListRefused, ACCESS_NOT_KEPT_TEXT},
      {"its folder moved after the read", Meanwhile::FolderMoved, ITEM_GONE_TEXT},
  };
  for (const auto &store : WINDOW_STORES) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(store.name) + ", " + c.what);
      const std::string album = dir + "album/", moved = dir + "moved/";
      // Each case uses its own album folder, so moving it away leaves the fixture's folder in
      // place.
      ASSERT_EQ(::mkdir(album.c_str(), 0755), 0);
      Write("album/photo.jpg", "jpg");
      const auto save = [&](const char *title, std::string_view &why) {
        tdhandle fdh = store.open(album + "photo.jpg", FILE_OPEN_FLAGS_WRITE);
        EXPECT_EQ(store.settitle(fdh, std::nullopt, std::string(title)), FILE_STATUS_OK);
        return CloseForItem(fdh, TItemCheck::MustExist, store.close, why);
      };
      std::string_view why = "(not told)";
      // A first save must succeed so the second one has a store to read and rewrite.
      ASSERT_EQ(save("First title", why), FILE_STATUS_OK);
      const std::string file = album + store.file;
      // Long unchanged: the clock's grain never hides a write into it.
      const struct timespec past[2] = {{1500000000, 0}, {1500000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), past, 0), 0);
      const std::string before = Bytes(std::string("album/") + store.file);
      if (c.meanwhile == Meanwhile::AccessListRefused) {
        // POSIX ACLs are reported unsupported so the NFS 4 list is the one in play; it is stored
        // on the file while allowed, then the simulation turns to EINVAL so it cannot be set on
        // the rewritten file.
        platform::SimulateSystemAttributeForTests("system.posix_acl_access", EOPNOTSUPP, EOPNOTSUPP);
        platform::SimulateSystemAttributeForTests("system.nfs4_acl", 0, 0);
        ASSERT_EQ(platform::SetExtendedAttribute(file, "system.nfs4_acl", "OWNER@:rw 1234:rw"), 0);
        platform::SimulateSystemAttributeForTests("system.nfs4_acl", 0, EINVAL);
      }
      // The hook runs after the save has read the store and before it writes, which is where the
      // change must land.
      SetFileRewriteReadHook([&] {
        if (c.meanwhile == Meanwhile::WrittenInto)
          std::ofstream(file, std::ios::binary | std::ios::app) << theirs;
        if (c.meanwhile == Meanwhile::FolderMoved) {
          ASSERT_EQ(::rename(album.c_str(), moved.c_str()), 0);
        }
      });
      why = "(not told)";
      const int status = save("Second title", why);
      // The hook and the simulated attributes are reset before any expectation, so later cases and
      // tests run unaffected.
      SetFileRewriteReadHook(nullptr);
      platform::SimulateSystemAttributeForTests("", 0, 0);
      EXPECT_NE(status, FILE_STATUS_OK);
      EXPECT_EQ(why, c.why);
      const std::string folder = c.meanwhile == Meanwhile::FolderMoved ? "moved/" : "album/";
      // The store keeps the first save's bytes, plus the other program's append in the
      // written-into case; the second title is never written.
      EXPECT_EQ(Bytes(folder + store.file), before + (c.meanwhile == Meanwhile::WrittenInto ? theirs : ""));
      // Only the photo and its store remain in the folder they ended up in, with no temporary
      // file.
      EXPECT_EQ(fixture::FolderNames(dir + folder), (std::vector<std::string>{"photo.jpg", store.file}));
      // Both folders are removed, since either one may exist depending on the case.
      fixture::RemoveTree(album);
      fixture::RemoveTree(moved);
    }
  }
}

// Only the part before the first '=' is read, and only its primary subtag before any '-' decides
// the index. A value with no '=', the x-default tag, a three-letter code and an unlisted language
// such as "it" all give -1.
TEST(XmpLangIndex, TaggedValues)
{
  EXPECT_EQ(getlangindex("de=Hallo"), FILE_LAMG_INDEX_DE);
  EXPECT_EQ(getlangindex("zh=x"), FILE_LANG_INDEX_ZH);
  EXPECT_EQ(getlangindex("x-default=Hello"), -1);
  EXPECT_EQ(getlangindex("en"), -1);
  EXPECT_EQ(getlangindex("it=Ciao"), -1);
  EXPECT_EQ(getlangindex("en-GB=Colour"), FILE_LANG_INDEX_EN);
  EXPECT_EQ(getlangindex("de-CH-1901=a=b"), FILE_LAMG_INDEX_DE);
  EXPECT_EQ(getlangindex("en-GB"), -1);
  EXPECT_EQ(getlangindex("eng=Hello"), -1);
}

}  // namespace
}  // namespace qiv
