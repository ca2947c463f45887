/*
 * Tests the two NFS 4 list routines against lists a Linux server answered, kept as hex dumps, and
 * against lists built here. Ace, Word and Xdr write an entry list in the XDR layout the header
 * describes, and FromHex turns a dump back into bytes. The first test checks that each dump
 * restates its mode, stops doing so once one mode bit changes, and equals what Nfs4ListOfMode
 * builds. The second runs Nfs4ListOfMode over every mode for files and folders, then a table of
 * lists that do or do not restate a mode, including values that are cut short, too long or not
 * XDR.
 */
#include "platform/nfs4acl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qiv::platform {
namespace {

// Entry types, flags and access mask bits as NFS 4 numbers them.
constexpr std::uint32_t ALLOW = 0, DENY = 1, AUDIT = 2;
constexpr std::uint32_t FILE_INHERIT = 0x1, GROUP_FLAG = 0x40;
// W joins two mask bits because w must stand for both write and append data; the "write without
// append" case uses WRITE_DATA alone to show that one of them is not enough.
constexpr std::uint32_t R = 0x1, W = 0x2 | 0x4, X = 0x20;
constexpr std::uint32_t WRITE_DATA = 0x2, DELETE_CHILD = 0x40, WRITE_ACL = 0x40000;
// What Linux's server adds to every entry that allows, and to the owner's.
constexpr std::uint32_t ANYONE = 0x80 | 0x20000 | 0x100000, OWNER = 0x100 | 0x40000;

// One entry as Xdr writes it; who holds the principal's bytes, written without a terminator.
struct Ace {
  std::uint32_t type;
  std::uint32_t flags;
  std::uint32_t mask;
  std::string who;
};

// Appends word most significant byte first, so 0x12345678 gives the bytes 12 34 56 78.
void Word(std::string &out, std::uint32_t word)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((word >> shift) & 0xff);
}

// The list of aces in XDR, as system.nfs4_acl gives it.
std::string Xdr(const std::vector<Ace> &aces)
{
  std::string out;
  // The count comes first, so an empty vector gives four zero bytes, which is what the "no
  // entries" cases feed in.
  Word(out, static_cast<std::uint32_t>(aces.size()));
  for (const Ace &ace : aces) {
    Word(out, ace.type);
    Word(out, ace.flags);
    Word(out, ace.mask);
    Word(out, static_cast<std::uint32_t>(ace.who.size()));
    out += ace.who;
    // Pads the principal to a multiple of four: "OWNER@" (6 bytes) gets (4 - 2) % 4 = 2 zeros and
    // "EVERYONE@" (9) gets 3; at a length of 8 the outer % 4 turns 4 into 0, so no padding is
    // added.
    out.append((4 - ace.who.size() % 4) % 4, '\0');
  }
  return out;
}

// Bytes from a hexadecimal dump, as getfattr -e hex prints them.
std::string FromHex(const std::string &hex)
{
  std::string out;
  // Takes two digits at a time; the i + 1 bound makes a trailing odd digit drop rather than read
  // past the end.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Lists a Linux NFS server (6.1) answered through an NFS 4.2 mount, as
// getfattr -e hex printed them: the one built from the mode of a file or
// folder (with entries that deny where the owner or the group has less than
// who follows), which the simulation of NFS 4 gives byte for byte.
TEST(Nfs4List, TheServersListOfAModeRestatesItAndIsSimulatedExactly)
{
  // what names the case for SCOPED_TRACE, and folder picks the file or folder form of
  // Nfs4ListOfMode.
  struct Case {
    const char *what;
    unsigned mode;
    bool folder;
    const char *hex;
  };
  const Case cases[] = {
      {"a 000 file", 0000, false,
       "00000003000000000000000000160180000000064f574e45524000000000000000000000001200800000000647524f55"
       "504000000000000000000000001200800000000945564552594f4e4540000000"},
      {"a 640 file", 0640, false,
       "00000003000000000000000000160187000000064f574e45524000000000000000000000001200810000000647524f55"
       "504000000000000000000000001200800000000945564552594f4e4540000000"},
      {"a 777 file", 0777, false,
       "000000030000000000000000001601a7000000064f574e45524000000000000000000000001200a70000000647524f55"
       "504000000000000000000000001200a70000000945564552594f4e4540000000"},
      {"a 064 file, the owner denied", 0064, false,
       "00000004000000010000000000000007000000064f574e4552400000000000000000000000160180000000064f574e45"
       "524000000000000000000000001200870000000647524f55504000000000000000000000001200810000000945564552"
       "594f4e4540000000"},
      {"a 604 folder, the group denied", 0604, true,
       "000000040000000000000000001601c7000000064f574e45524000000000000000000000001200800000000647524f55"
       "504000000000000100000000000000010000000647524f55504000000000000000000000001200810000000945564552"
       "594f4e4540000000"},
      {"a 421 folder, both denied", 0421, true,
       "00000005000000010000000000000066000000064f574e4552400000000000000000000000160181000000064f574e45"
       "524000000000000000000000001200c60000000647524f55504000000000000100000000000000200000000647524f55"
       "504000000000000000000000001200a00000000945564552594f4e4540000000"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string list = FromHex(c.hex);
    EXPECT_TRUE(Nfs4ListRestatesMode(list, c.mode));
    // XOR with 0020 flips the group's write bit (0640 becomes 0660, 0000 becomes 0020), so each
    // dump is also shown not to restate a neighbouring mode.
    EXPECT_FALSE(Nfs4ListRestatesMode(list, c.mode ^ 0020));
    // Byte-for-byte equality, so the simulated entries must also match in order, flags and
    // padding.
    EXPECT_EQ(Nfs4ListOfMode(c.mode, c.folder), list);
  }
}

// What lists restate which mode: the server's own for every mode, lists
// with and without entries that deny, and lists that say more than a mode
// can, or are not whole.
TEST(Nfs4List, OnlyAListThatRestatesTheModeIsNone)
{
  // Every mode's list, as the server builds it, restates that mode and no other.
  for (unsigned mode = 0; mode <= 0777; ++mode) {
    // 512 modes, each as a file and as a folder, so 1024 lists in all.
    for (const bool folder : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (folder ? " folder" : " file"));
      const std::string list = Nfs4ListOfMode(mode, folder);
      ASSERT_TRUE(Nfs4ListRestatesMode(list, mode));
      // bit takes the nine values 1, 2, 4 … 0400, so each permission bit is flipped in turn; for
      // example, mode 0644 with bit 0100 gives 0744, which the list must not restate.
      for (unsigned bit = 1; bit <= 0400; bit <<= 1)
        ASSERT_FALSE(Nfs4ListRestatesMode(list, mode ^ bit)) << bit;
    }
  }

  // The list of a 644 file, with the extra rights the server adds; the table reuses it as a valid
  // case and cuts or extends it to make values that are not whole.
  const std::string full = Xdr({{ALLOW, 0, R | W | ANYONE | OWNER, "OWNER@"},
                                {ALLOW, GROUP_FLAG, R | ANYONE, "GROUP@"},
                                {ALLOW, 0, R | ANYONE, "EVERYONE@"}});
  struct Case {
    const char *what;
    std::string list;
    unsigned mode;
    bool restates;
  };
  // In "an allow before a deny wins", EVERYONE@ comes first, so it decides r for the group before
  // the GROUP@ deny is reached, giving 0444. Both cuts of full end inside its last principal,
  // which takes 12 bytes (9 for EVERYONE@ and 3 of padding). "A count beyond its entries" replaces
  // only the first word.
  const Case cases[] = {
      {"the list of a 644 file", full, 0644, true},
      {"the owner denied what the group may, 064",
       Xdr({{DENY, 0, R | W, "OWNER@"},
            {ALLOW, 0, ANYONE | OWNER, "OWNER@"},
            {ALLOW, GROUP_FLAG, R | W | ANYONE, "GROUP@"},
            {DENY, GROUP_FLAG, 0, "GROUP@"},
            {ALLOW, 0, R | ANYONE, "EVERYONE@"}}),
       0064, true},
      {"the same without the owner's deny gives the owner the group's", Xdr({{ALLOW, 0, ANYONE | OWNER, "OWNER@"},
                                                                             {ALLOW, GROUP_FLAG, R | W, "GROUP@"},
                                                                             {ALLOW, 0, R, "EVERYONE@"}}),
       0064, false},
      {"the group denied what everyone may, 604", Xdr({{ALLOW, 0, R | W, "OWNER@"},
                                                       {ALLOW, GROUP_FLAG, 0, "GROUP@"},
                                                       {DENY, GROUP_FLAG, R, "GROUP@"},
                                                       {ALLOW, 0, R, "EVERYONE@"}}),
       0604, true},
      {"an allow before a deny wins", Xdr({{ALLOW, 0, R, "EVERYONE@"}, {DENY, GROUP_FLAG, R, "GROUP@"}}), 0444, true},
      {"no entries, 000", Xdr({}), 0000, true},
      {"no entries, 600", Xdr({}), 0600, false},
      {"a folder's delete beside write", Xdr({{ALLOW, 0, R | W | X | DELETE_CHILD, "OWNER@"}}), 0700, true},
      {"delete without write", Xdr({{ALLOW, 0, R | X | DELETE_CHILD, "OWNER@"}}), 0500, false},
      {"write without append", Xdr({{ALLOW, 0, R | WRITE_DATA, "OWNER@"}}), 0600, false},
      {"everyone may change the list", Xdr({{ALLOW, 0, R | W, "OWNER@"}, {ALLOW, 0, R | WRITE_ACL, "EVERYONE@"}}),
       0644, false},
      {"read from a server: a 660 file whose POSIX list names user 65534",
       FromHex("00000004000000000000000000160187000000064f574e45524000000000000000000000001200870000000536353533"
               "340000000000000000000000001200810000000647524f55504000000000000000000000001200800000000945564552"
               "594f4e4540000000"),
       0660, false},
      {"read from a server: a 755 folder with a default POSIX list",
       FromHex("000000070000000000000000001601e7000000064f574e45524000000000000000000000001200a10000000647524f55"
               "504000000000000000000000001200a10000000945564552594f4e4540000000000000000000000b001601e700000006"
               "4f574e4552400000000000000000000b001200a1000000053635353334000000000000000000000b001200a100000006"
               "47524f5550400000000000000000000b001200a10000000945564552594f4e4540000000"),
       0755, false},
      {"a named user", Xdr({{ALLOW, 0, R | W, "OWNER@"}, {ALLOW, 0, R, "1234@localdomain"}}), 0600, false},
      {"a named user allowed nothing", Xdr({{ALLOW, 0, R | W, "OWNER@"}, {ALLOW, 0, 0, "alice"}}), 0600, false},
      {"an entry the files made inside take", Xdr({{ALLOW, FILE_INHERIT, R | W, "OWNER@"}}), 0600, false},
      {"the group flag on another than GROUP@", Xdr({{ALLOW, GROUP_FLAG, R | W, "OWNER@"}}), 0600, false},
      {"an audit entry", Xdr({{ALLOW, 0, R | W, "OWNER@"}, {AUDIT, 0, R, "EVERYONE@"}}), 0600, false},
      {"an unknown type", Xdr({{7, 0, R | W, "OWNER@"}}), 0600, false},
      {"cut short", full.substr(0, full.size() - 4), 0644, false},
      {"a principal cut short", full.substr(0, full.size() - 8), 0644, false},
      {"more than the list", full + std::string(4, '\0'), 0644, false},
      {"a count beyond its entries", std::string("\xff\xff\xff\xff", 4) + full.substr(4), 0644, false},
      {"a principal longer than the value", FromHex("0000000100000000000000000000000107ffffff4f574e45"), 0600, false},
      {"empty", "", 0000, false},
      {"not XDR at all", "OWNER@:rw 1234:rw", 0600, false},
  };
  // Prints what on a mismatch, since one loop checks every case.
  for (const Case &c : cases)
    EXPECT_EQ(Nfs4ListRestatesMode(c.list, c.mode), c.restates) << c.what;
}

}  // namespace
}  // namespace qiv::platform
