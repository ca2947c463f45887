/*
 * Tests the family dispatcher through four fake members whose answers each test sets, then checks
 * the seven real families for answers that do not depend on their members. The fakes share three
 * globals: g_answers says what each member answers, g_calls logs every call in order, and g_live
 * counts the handles the fakes opened and have not closed. SetUp resets all three before each
 * test, and TearDown fails a test that leaves g_live above zero. A test sets its answers, clears
 * the log, calls a family routine and compares Calls() with the expected trace.
 */
#include "filelib/files/family.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/fileio.h"
#include "filelib/files/archive.h"
#include "filelib/files/audio.h"
#include "filelib/files/code.h"
#include "filelib/files/generic.h"
#include "filelib/files/image.h"
#include "filelib/files/text.h"
#include "filelib/files/video.h"
#include "filelib/files/audiofixtures_test.h"
#include "filelib/files/exefixtures_test.h"
#include "filelib/files/genfixtures_test.h"
#include "filelib/files/imgfixtures_test.h"

namespace qiv {
namespace {

// ---- Fake members ----------------------------------------------------------
//
// Four members whose answers each test sets. Every call is logged ("quick" and
// "full" are readinfo with idonly true and false; "@n" is the handle's
// handleridx at that moment), and the handles the fakes opened and have not
// closed yet are counted, so a leaked handle shows.

constexpr int NOOPEN = 1000;  // quick answer of a member whose open refuses the file

// One member's answers. The quick default of FILE_STATUS_NOTTYPE makes a member refuse unless the
// test says otherwise. NOOPEN in quick makes that member's open return nil. done answers init's
// value, and getmetadata answers getinfo's value.
struct FakeAnswers {
  int init = FILE_STATUS_OK;
  int quick = FILE_STATUS_NOTTYPE;  // or NOOPEN
  int full = FILE_STATUS_OK;
  int getinfo = FILE_STATUS_OK;
};

// Indexed by each fake's template parameter. SetUp resets it to the defaults above.
std::array<FakeAnswers, 4> g_answers;
std::vector<std::string> g_calls;
// Goes up only when file_open gives a handle and down only when file_close answers FILE_STATUS_OK,
// so refused opens and refused closes leave it unchanged.
int g_live = 0;

// Appends the member number and, when a handle is given, "@" and its handleridx. For example,
// ("quick", 1, fdh) with handleridx 1 logs "quick1@1". Because the family sets handleridx before
// asking readinfo, the log shows whether that happened first.
void Log(std::string call, int member, tdhandle fdh = nullptr)
{
  call += std::to_string(member);
  if (fdh != nullptr)
    call += "@" + std::to_string(fdh->handleridx);
  g_calls.push_back(call);
}

// A template per member, so each entry of kFakes is a distinct function that knows its own index.
template <int I>
int FakeInit()
{
  Log("init", I);
  return g_answers[I].init;
}

template <int I>
int FakeDone()
{
  Log("done", I);
  return g_answers[I].init;
}

// With NOOPEN the call returns nil before touching the file, so the trace shows "openN" with no
// readinfo after it. A missing file gives the same trace through file_open's nil.
template <int I>
tdhandle FakeOpen(const std::string &fname, int fmode)
{
  Log("open", I);
  if (g_answers[I].quick == NOOPEN)
    return nullptr;
  tdhandle fdh = file_open(fname, fmode);
  if (fdh != nullptr)
    ++g_live;
  return fdh;
}

template <int I>
int FakeClose(tdhandle fdh)
{
  Log("close", I);
  int result = file_close(fdh);
  if (result == FILE_STATUS_OK)
    --g_live;
  return result;
}

template <int I>
int FakeReadinfo(tdhandle fdh, bool idonly)
{
  // Logs the handleridx at call time, so the traces also prove routing.
  Log(idonly ? "quick" : "full", I, fdh);
  return idonly ? g_answers[I].quick : g_answers[I].full;
}

// Fills the record only on an answer of FILE_STATUS_OK or more. The test can then tell from the
// record which member's answer was kept.
template <int I>
int FakeGetinfo(tdhandle /*fdh*/, tfileinfo &info)
{
  Log("getinfo", I);
  if (g_answers[I].getinfo >= FILE_STATUS_OK)
    info.data_string[FILE_FILEINFO_STRING_FFID_INDEX] = "member" + std::to_string(I);
  return g_answers[I].getinfo;
}

template <int I>
int FakeGetmetadata(tdhandle /*fdh*/, tmetadata &metadata)
{
  Log("getmetadata", I);
  if (g_answers[I].getinfo >= FILE_STATUS_OK)
    metadata.data[FILE_METADATA_TITLE_INDEX] = "member" + std::to_string(I);
  return g_answers[I].getinfo;
}

// The seven routines are listed in the order of tfilehandlers' fields.
template <int I>
constexpr tfilehandlers Fake()
{
  return {FakeInit<I>,    FakeDone<I>,        FakeOpen<I>,    FakeClose<I>,
          FakeGetinfo<I>, FakeGetmetadata<I>, FakeReadinfo<I>};
}

constexpr std::array<tfilehandlers, 4> kFakes = {Fake<0>(), Fake<1>(), Fake<2>(), Fake<3>()};

// Joins the log with single spaces; for example, {"open0", "quick0@0"} gives "open0 quick0@0".
std::string Calls()
{
  std::string text;
  for (const std::string &call : g_calls)
    text += (text.empty() ? "" : " ") + call;
  return text;
}

class FamilyTest : public ::testing::Test {
protected:
  // mkdtemp makes a fresh directory per test. file_ holds the ten bytes the signature test later
  // expects as size 10, and missing_ is never created.
  void SetUp() override
  {
    char templ[] = "/tmp/qivfamilyXXXXXX";
    dir_ = ::mkdtemp(templ);
    file_ = dir_ + "/sample.bin";
    std::ofstream(file_) << "some bytes";
    missing_ = dir_ + "/missing.bin";
    g_answers = {};
    g_calls.clear();
    g_live = 0;
  }

  void TearDown() override
  {
    std::filesystem::remove_all(dir_);
    // This runs after every test, so any test that loses a handle fails here.
    EXPECT_EQ(g_live, 0) << "a handle opened by a member was never closed";
  }

  // Opens through the fakes with the given quick answers and forgets the calls.
  tdhandle OpenWith(std::array<int, 4> quick)
  {
    for (int i = 0; i < 4; ++i)
      g_answers[i].quick = quick[i];
    // No signature tests are passed, so every member is opened and asked.
    tdhandle fdh = family_open(kFakes, file_, FILE_OPEN_FLAGS_READ);
    // The log is cleared so the caller's trace starts after the open.
    g_calls.clear();
    return fdh;
  }

  std::string dir_, file_, missing_;
};

TEST_F(FamilyTest, OpenKeepsFirstMemberWhoseQuickReadinfoAnswersExactlyOk)
{
  struct Case {
    const char *name;
    std::array<int, 4> quick;
    int winner;  // -1: none
    const char *calls;
  };
  // A quick answer of 1 is the one kept, as an exact FILE_STATUS_OK. In "second", member 0 answers
  // -5 and is closed, and member 1's 1 wins with handleridx 1. FILE_STATUS_INCOMPLETE and 0 are
  // refused like failures.
  const Case cases[] = {
      {"all accept", {1, 1, 1, 1}, 0, "open0 quick0@0"},
      {"second", {-5, 1, 1, 1}, 1, "open0 quick0@0 close0 open1 quick1@1"},
      {"refused open and other successes",
       {NOOPEN, FILE_STATUS_INCOMPLETE, -13, 1},
       3,
       "open0 open1 quick1@1 close1 open2 quick2@2 close2 open3 quick3@3"},
      {"none",
       {FILE_STATUS_NORESOURCE, -9, 0, -5},
       -1,
       "open0 quick0@0 close0 open1 quick1@1 close1 open2 quick2@2 close2 open3 quick3@3 close3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 4; ++i)
      g_answers[i].quick = c.quick[i];
    g_calls.clear();
    // FILE_PARSE_HARDER is added so the test can check that the kept handle carries the caller's
    // mode unchanged.
    const int mode = FILE_OPEN_FLAGS_READ | FILE_PARSE_HARDER;
    tdhandle fdh = family_open(kFakes, file_, mode);
    EXPECT_EQ(Calls(), c.calls);
    if (c.winner < 0) {
      EXPECT_EQ(fdh, nullptr);
      EXPECT_EQ(g_live, 0);
      continue;
    }
    ASSERT_NE(fdh, nullptr);
    // Only the winner's handle is still open; every refused one was closed.
    EXPECT_EQ(g_live, 1);
    EXPECT_EQ(fdh->handleridx, c.winner);
    EXPECT_EQ(fdh->fname, file_);
    EXPECT_EQ(fdh->fmode, mode);
    // Closed through the family, so g_live returns to zero before the next case.
    EXPECT_EQ(family_close(kFakes, fdh), FILE_STATUS_OK);
  }
}

TEST_F(FamilyTest, OpenOfMissingFileReadsNothing)
{
  // Every member would accept, but no open succeeds, so no readinfo runs and nothing needs
  // closing.
  g_answers = {{{.quick = 1}, {.quick = 1}, {.quick = 1}, {.quick = 1}}};
  for (int mode : {FILE_OPEN_FLAGS_READ, FILE_OPEN_FLAGS_READ | FILE_PARSE_HARDER}) {
    g_calls.clear();
    EXPECT_EQ(family_open(kFakes, missing_, mode), nullptr);
    EXPECT_EQ(Calls(), "open0 open1 open2 open3");
  }
  // An empty table tries no member and answers nil.
  EXPECT_EQ(family_open(tfamilymembers{}, file_, FILE_OPEN_FLAGS_READ), nullptr);
}

// A signature test that refuses everything, and one that accepts everything
// and notes what it was shown.
bool Refuse(const tfilehead &) { return false; }
std::string g_shown;
// Records what it was shown as "bytes/size", for example "some bytes/10".
bool Note(const tfilehead &head)
{
  g_shown = std::string(head.bytes.begin(), head.bytes.end()) + "/" + std::to_string(head.size);
  return true;
}

TEST_F(FamilyTest, SignatureTestsPassOverMembersOnlyWhileTheFileIsShared)
{
  g_answers = {{{.quick = -5}, {.quick = 1}, {.quick = 1}, {.quick = 1}}};
  const std::array<tsignaturetest, 4> tests = {Refuse, Refuse, nullptr, Note};
  // Without a shared read every member is asked, and no test runs.
  g_shown.clear();
  // No TSharedRead exists for file_ yet, so FirstAccepting finds no shared head and skips every
  // signature test, even the refusing ones.
  tdhandle fdh = family_open(kFakes, file_, FILE_OPEN_FLAGS_READ, tests);
  EXPECT_EQ(Calls(), "open0 quick0@0 close0 open1 quick1@1");
  EXPECT_EQ(g_shown, "");
  EXPECT_EQ(family_close(kFakes, fdh), FILE_STATUS_OK);
  {
    // This lives only in this block. Inside it, members 0 and 1 are passed over without an open,
    // and member 2, which has no test, is asked.
    const TSharedRead shared(file_);
    // Refused members get no handle; a member without a test is asked.
    g_calls.clear();
    fdh = family_open(kFakes, file_, FILE_OPEN_FLAGS_READ, tests);
    EXPECT_EQ(Calls(), "open2 quick2@2");
    ASSERT_NE(fdh, nullptr);
    EXPECT_EQ(fdh->handleridx, 2);
    EXPECT_EQ(family_close(kFakes, fdh), FILE_STATUS_OK);
    // A test sees the shared first bytes and the file's size.
    g_answers[2].quick = -5;
    g_calls.clear();
    fdh = family_open(kFakes, file_, FILE_OPEN_FLAGS_READ, tests);
    EXPECT_EQ(Calls(), "open2 quick2@2 close2 open3 quick3@3");
    EXPECT_EQ(g_shown, "some bytes/10");
    EXPECT_EQ(family_close(kFakes, fdh), FILE_STATUS_OK);
    // Another file's open is not the shared one's.
    std::ofstream(dir_ + "/other.bin") << "other";
    g_calls.clear();
    // other.bin is not the shared file, so even four refusing tests are ignored and the members
    // are asked in order.
    fdh = family_open(kFakes, dir_ + "/other.bin", FILE_OPEN_FLAGS_READ, std::array<tsignaturetest, 4>{Refuse, Refuse, Refuse, Refuse});
    EXPECT_EQ(Calls(), "open0 quick0@0 close0 open1 quick1@1");
    EXPECT_EQ(family_close(kFakes, fdh), FILE_STATUS_OK);
  }
}

TEST_F(FamilyTest, OpenreadKeepsTheMemberOpenKeepsAndReadsItInFullOnce)
{
  struct Case {
    const char *name;
    std::array<int, 4> quick, full;
    int winner;  // -1: none
    int status;
    const char *calls;
  };
  const int NOTTYPE = FILE_STATUS_NOTTYPE;
  // Traces: a full answer of 1 keeps the member at once. NOTTYPE closes it without a quick read.
  // NORESOURCE asks the quick read, which refuses member 0. Member 1's FILE_STATUS_INCOMPLETE
  // passes the quick read, so it is read in full again and that answer becomes status.
  const Case cases[] = {
      {"full read recognises", {1, 1, 1, 1}, {1, 1, 1, 1}, 0, 1, "open0 full0@0"},
      {"foreign files are refused by the full read alone",
       {NOTTYPE, NOTTYPE, 1, 1},
       {NOTTYPE, NOTTYPE, 1, 1},
       2,
       1,
       "open0 full0@0 close0 open1 full1@1 close1 open2 full2@2"},
      {"another answer asks the quick read, then reads again",
       {FILE_STATUS_NORESOURCE, 1, 1, 1},
       {FILE_STATUS_NORESOURCE, FILE_STATUS_INCOMPLETE, 1, 1},
       1,
       FILE_STATUS_INCOMPLETE,
       "open0 full0@0 quick0@0 close0 open1 full1@1 quick1@1 full1@1"},
      {"none", {NOOPEN, NOTTYPE, NOTTYPE, NOTTYPE}, {1, NOTTYPE, NOTTYPE, NOTTYPE}, -1, 7,
       "open0 open1 full1@1 close1 open2 full2@2 close2 open3 full3@3 close3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 4; ++i)
      g_answers[i] = {.quick = c.quick[i], .full = c.full[i]};
    g_calls.clear();
    // The sentinel shows whether family_openread wrote status.
    int status = 7;
    tdhandle fdh = family_openread(kFakes, file_, FILE_OPEN_FLAGS_READ, {}, status);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(status, c.status);
    // The same member as family_open keeps.
    tdhandle opened = family_open(kFakes, file_, FILE_OPEN_FLAGS_READ);
    EXPECT_EQ(opened == nullptr ? -1 : opened->handleridx, c.winner);
    if (opened != nullptr) {
      EXPECT_EQ(family_close(kFakes, opened), FILE_STATUS_OK);
    }
    if (c.winner < 0) {
      EXPECT_EQ(fdh, nullptr);
      continue;
    }
    ASSERT_NE(fdh, nullptr);
    EXPECT_EQ(fdh->handleridx, c.winner);
    EXPECT_EQ(family_close(kFakes, fdh), FILE_STATUS_OK);
  }
}

TEST_F(FamilyTest, ReadinfoAndCloseAreRoutedByHandleridx)
{
  // Each member answers differently, so the returned value names the member that ran.
  const std::array<int, 4> full = {FILE_STATUS_INCOMPLETE, FILE_STATUS_CORRUPT, FILE_STATUS_OK,
                                   FILE_STATUS_ACCESS_DENIED};
  for (int i = 0; i < 4; ++i)
    g_answers[i].full = full[i];
  struct Case {
    std::array<int, 4> quick;
    int winner;
  };
  const Case cases[] = {{{1, 1, 1, 1}, 0}, {{-5, -5, 1, 1}, 2}, {{-5, -5, -5, 1}, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.winner);
    tdhandle fdh = OpenWith(c.quick);
    ASSERT_NE(fdh, nullptr);
    const std::string idx = std::to_string(c.winner);
    EXPECT_EQ(family_readinfo(kFakes, fdh), full[c.winner]);
    // Asked twice, the full read reaches the same member each time without a new open.
    EXPECT_EQ(family_readinfo(kFakes, fdh), full[c.winner]);
    EXPECT_EQ(Calls(), "full" + idx + "@" + idx + " full" + idx + "@" + idx);

    // Routing follows the index in the handle, whatever member opened it.
    fdh->handleridx = 1;
    g_calls.clear();
    EXPECT_EQ(family_readinfo(kFakes, fdh), full[1]);
    EXPECT_EQ(family_close(kFakes, fdh), FILE_STATUS_OK);
    EXPECT_EQ(Calls(), "full1@1 close1");
    EXPECT_FALSE(FileIsValidHandle(fdh));
  }
}

TEST_F(FamilyTest, UnroutableHandlesAnswerInvalidfdWithoutCallingMembers)
{
  // This handle is made directly by file_open, so g_live does not count it.
  tdhandle outside = file_open(file_, FILE_OPEN_FLAGS_READ);  // handleridx -1, as file_open made it
  // Opened after outside, so its freed address cannot be outside's.
  tdhandle closed = file_open(file_, FILE_OPEN_FLAGS_READ);
  ASSERT_EQ(file_close(closed), FILE_STATUS_OK);
  struct Case {
    const char *name;
    tdhandle fdh;
    int handleridx;
    tfamilymembers members;
  };
  const Case cases[] = {
      {"nil", nullptr, 0, kFakes},
      {"closed handle", closed, 0, kFakes},
      {"made outside the family", outside, -1, kFakes},
      {"negative", outside, -2, kFakes},
      {"one past the last member", outside, 4, kFakes},
      {"far past", outside, 1 << 30, kFakes},
      {"family without members", outside, 0, tfamilymembers{}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Only the outside handle is changed; nil and the closed handle are passed as they are.
    if (c.fdh == outside)
      outside->handleridx = c.handleridx;
    EXPECT_EQ(family_readinfo(c.members, c.fdh), FILE_STATUS_INVALIDFD);
    EXPECT_EQ(family_close(c.members, c.fdh), FILE_STATUS_INVALIDFD);
    // Each case is refused before any member is called, so the log stays empty.
    EXPECT_EQ(Calls(), "");
  }
  // The family refused to close it, so it is still live and is closed directly.
  EXPECT_TRUE(FileIsValidHandle(outside));
  EXPECT_EQ(file_close(outside), FILE_STATUS_OK);
}

TEST_F(FamilyTest, GetinfoAndGetmetadataAnswerFromFirstMemberAcceptingTheHandle)
{
  struct Case {
    std::array<int, 4> answers;
    int result;
    int answering;  // member whose answer is returned
  };
  // In the second case, member 0's -11 is passed over and member 1's 2 is returned. When no member
  // reaches FILE_STATUS_OK, the last member's answer is returned, whatever it is.
  const Case cases[] = {
      {{1, 1, 1, 1}, 1, 0},
      {{-11, 2, 1, 1}, 2, 1},
      {{-9, -11, -8, FILE_STATUS_NORESOURCE}, FILE_STATUS_NORESOURCE, 3},
      {{-11, -11, -11, -8}, -8, 3},
  };
  tdhandle fdh = OpenWith({-5, -5, -5, 1});  // handleridx 3 plays no part
  ASSERT_NE(fdh, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answering);
    for (int i = 0; i < 4; ++i)
      g_answers[i].getinfo = c.answers[i];
    std::string expectedInfo, expectedMeta;
    // The expected trace asks every member up to and including the one whose answer is returned.
    for (int i = 0; i <= c.answering; ++i) {
      expectedInfo += (i ? " getinfo" : "getinfo") + std::to_string(i);
      expectedMeta += (i ? " getmetadata" : "getmetadata") + std::to_string(i);
    }
    // The record holds "memberN" only when some member answered FILE_STATUS_OK or more; otherwise
    // nothing was written.
    std::string text = c.result >= 1 ? "member" + std::to_string(c.answering) : "";

    tfileinfo info;
    g_calls.clear();
    EXPECT_EQ(family_getinfo(kFakes, fdh, info), c.result);
    EXPECT_EQ(Calls(), expectedInfo);
    EXPECT_EQ(info.data_string[FILE_FILEINFO_STRING_FFID_INDEX], text);

    tmetadata metadata;
    g_calls.clear();
    EXPECT_EQ(family_getmetadata(kFakes, fdh, metadata), c.result);
    EXPECT_EQ(Calls(), expectedMeta);
    EXPECT_EQ(metadata.data[FILE_METADATA_TITLE_INDEX], text);
  }

  tfileinfo info;
  tmetadata metadata;
  g_calls.clear();
  EXPECT_EQ(family_getinfo(kFakes, nullptr, info), FILE_STATUS_INVALIDFD);
  EXPECT_EQ(family_getmetadata(kFakes, nullptr, metadata), FILE_STATUS_INVALIDFD);
  // An empty family runs no loop and keeps the starting FILE_STATUS_INVALIDFD.
  EXPECT_EQ(family_getinfo(tfamilymembers{}, fdh, info), FILE_STATUS_INVALIDFD);
  EXPECT_EQ(family_getmetadata(tfamilymembers{}, fdh, metadata), FILE_STATUS_INVALIDFD);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(family_close(kFakes, fdh), FILE_STATUS_OK);
}

TEST_F(FamilyTest, InitAndDoneCallEveryMemberInOrderAndAnswerOk)
{
  // Negative and zero answers are ignored: both routines still call every member and answer
  // FILE_STATUS_OK.
  const std::array<int, 4> answers = {-5, 0, 1, -9};
  for (int i = 0; i < 4; ++i)
    g_answers[i].init = answers[i];
  EXPECT_EQ(family_init(kFakes), FILE_STATUS_OK);
  EXPECT_EQ(family_done(kFakes), FILE_STATUS_OK);
  EXPECT_EQ(Calls(), "init0 init1 init2 init3 done0 done1 done2 done3");
  EXPECT_EQ(family_init(tfamilymembers{}), FILE_STATUS_OK);
}

// ---- The seven families ----------------------------------------------------
//
// Whatever members a family holds, these answers do not depend on them.

struct Family {
  const char *name;
  xxx_init init;  // nil for the families without init and done
  xxx_done done;
  xxx_open open;
  xxx_close close;
  xxx_getinfo getinfo;
  xxx_getmetadata getmetadata;
  int (*readinfo)(tdhandle);
  int maxhandlers;
};

const Family kFamilies[] = {
    {"audio", audio_init, audio_done, audio_open, audio_close, audio_getinfo, audio_getmetadata,
     audio_readinfo, AUDIO_MAX_HANDLERS},
    {"code", code_init, code_done, code_open, code_close, code_getinfo, code_getmetadata,
     code_readinfo, CODE_MAX_HANDLERS},
    {"image", image_init, image_done, image_open, image_close, image_getinfo, image_getmetadata,
     image_readinfo, IMAGE_MAX_HANDLERS},
    {"text", text_init, text_done, text_open, text_close, text_getinfo, text_getmetadata,
     text_readinfo, TEXT_MAX_HANDLERS},
    {"archive", nullptr, nullptr, archive_open, archive_close, archive_getinfo, archive_getmetadata,
     archive_readinfo, ARCHIVE_MAX_HANDLERS},
    {"video", nullptr, nullptr, video_open, video_close, video_getinfo, video_getmetadata,
     video_readinfo, VIDEO_MAX_HANDLERS},
    {"generic", nullptr, nullptr, generic_open, generic_close, generic_getinfo, generic_getmetadata,
     generic_readinfo, GENERIC_MAX_HANDLERS},
};

// The member of each family (in kFamilies order) that opens path, -1 for
// none.
std::vector<int> MembersThatOpen(const std::string &path)
{
  // Each family's handle is closed before the next family opens, so no handle outlives the call.
  std::vector<int> members;
  for (const Family &f : kFamilies) {
    tdhandle fdh = f.open(path, FILE_OPEN_FLAGS_READ);
    members.push_back(fdh == nullptr ? -1 : fdh->handleridx);
    if (fdh != nullptr) {
      EXPECT_EQ(f.close(fdh), FILE_STATUS_OK);
    }
  }
  return members;
}

// The signature tests only spare work: every family opens a file through the
// same member with them (the file shared, with a head large or tiny) as
// without them, for files of every member's format, near misses and scraps.
TEST_F(FamilyTest, SignatureTestsNeverChangeWhichMemberOpensAFile)
{
  namespace exe = exefixtures;
  namespace gen = genfixtures;
  namespace img = imgfixtures;
  namespace aud = audiofixtures;
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\0\0\x0DIHDR", 8) + std::string(17, '\1');
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x02\0\0\x01\0\x01\0\0\xFF\xD9", 22);
  const std::string tiff = std::string("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
  const std::string gzip = std::string("\x1F\x8B\x08\0\0\0\0\0\0\x03\x03\0\0\0\0\0\0\0\0\0", 20);
  const std::string html = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><title>T</title></html>\n";
  struct Case {
    const char *name;
    std::string bytes;
    bool recognised;  // by some family
  };
  // recognised says whether at least one family opens the file with no shared read; the near
  // misses and scraps expect none to.
  const std::vector<Case> files = {
      {"DOS", exe::DosProgram({}), true},
      {"NE", exe::NEProgram({}).bytes, true},
      {"PE", exe::PEProgram({}).bytes, true},
      {"DJGPP", exe::DJGPPProgram({}).bytes, true},
      {"MZ alone", "MZ", false},
      {"SWF scrap", "FWS\x06\x20\0\0\0", false},
      {"AVI", gen::AviFile(), true},
      {"AIFF", gen::AiffFile(), true},
      {"ILBM", gen::IlbmFile(), true},
      {"OLE2", gen::OleFile(gen::DefaultSummary()), true},
      {"Matroska", gen::MatroskaFile(), true},
      {"PCX", img::PcxFile({}), true},
      {"BMP", img::BmpFile({}), true},
      {"PNG", png, true},
      {"PostScript", img::PsLines({"%!PS-Adobe-3.0", "%%Title: T"}), true},
      {"DOS EPS", img::DosEps(img::PsLines({"%!PS-Adobe-3.0 EPSF-3.0"})), true},
      {"JPEG", jpeg, true},
      {"TIFF", tiff, true},
      {"Ogg Vorbis", aud::VorbisFile({"TITLE=T"}), true},
      {"Ogg behind junk", "junk" + aud::VorbisFile({}), true},
      {"FLAC", aud::FlacFile({}), true},
      {"PDF", "%PDF-1.4\n%%EOF\n", true},
      {"HTML", html, true},
      {"HTML behind a byte-order mark", "\xEF\xBB\xBF<HTML>\n<title>T</title>\n", true},
      {"RTF behind blanks", " \r\n\t{\\rtf1 {\\info{\\title T}}}", true},
      {"blanks", " \r\n ", false},
      {"gzip", gzip, true},
      {"empty", "", false},
      {"one byte", "\x0A", false},
      {"text", "plain words, no markup at all\n", false},
  };
  for (const Case &c : files) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/sample";
    // The file is truncated so a short case keeps no bytes from a longer one before it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    // There is no shared read here, so no signature test runs; this gives the reference answer.
    const std::vector<int> plain = MembersThatOpen(path);
    EXPECT_EQ(std::any_of(plain.begin(), plain.end(), [](int member) { return member >= 0; }), c.recognised);
    // A two-byte head is shorter than most signatures, so a test shown too few bytes must still
    // not refuse a file its member would open.
    for (std::size_t headsize : {TSharedRead::DefaultHeadSize, std::size_t{2}}) {
      SCOPED_TRACE(headsize);
      const TSharedRead shared(path, headsize);
      ASSERT_TRUE(shared.IsOpen());
      EXPECT_EQ(MembersThatOpen(path), plain);
    }
  }
}

TEST_F(FamilyTest, EveryFamilyRefusesWhatItCannotRoute)
{
  for (const Family &f : kFamilies) {
    SCOPED_TRACE(f.name);
    if (f.init != nullptr) {
      EXPECT_EQ(f.init(), FILE_STATUS_OK);
      EXPECT_EQ(f.done(), FILE_STATUS_OK);
    }
    EXPECT_EQ(f.open(missing_, FILE_OPEN_FLAGS_READ), nullptr);

    tfileinfo info;
    tmetadata metadata;
    EXPECT_EQ(f.readinfo(nullptr), FILE_STATUS_INVALIDFD);
    EXPECT_EQ(f.close(nullptr), FILE_STATUS_INVALIDFD);
    EXPECT_EQ(f.getinfo(nullptr, info), FILE_STATUS_INVALIDFD);
    EXPECT_EQ(f.getmetadata(nullptr, metadata), FILE_STATUS_INVALIDFD);

    tdhandle fdh = file_open(file_, FILE_OPEN_FLAGS_READ);
    // Both -1 and one past maxhandlers name no member, so readinfo and close must refuse without
    // routing.
    for (int idx : {-1, f.maxhandlers + 1}) {
      fdh->handleridx = idx;
      EXPECT_EQ(f.readinfo(fdh), FILE_STATUS_INVALIDFD);
      EXPECT_EQ(f.close(fdh), FILE_STATUS_INVALIDFD);
    }
    // The families refused to close it, so file_close releases it directly.
    EXPECT_EQ(file_close(fdh), FILE_STATUS_OK);
  }
}

}  // namespace
}  // namespace qiv
