#include "platform/nfs4acl.h"

#include <cstdint>
#include <vector>

namespace qiv::platform {

namespace {

// Entry types.
constexpr std::uint32_t ALLOW = 0;
constexpr std::uint32_t DENY = 1;

// The one entry flag a list that restates the mode may carry (Linux's server
// sends none): GROUP@ is a group.
constexpr std::uint32_t IDENTIFIER_GROUP = 0x40;

// Access mask bits.
constexpr std::uint32_t READ_DATA = 0x1;
constexpr std::uint32_t WRITE_DATA = 0x2;
constexpr std::uint32_t APPEND_DATA = 0x4;
constexpr std::uint32_t READ_NAMED_ATTRS = 0x8;
constexpr std::uint32_t EXECUTE = 0x20;
constexpr std::uint32_t DELETE_CHILD = 0x40;
constexpr std::uint32_t READ_ATTRIBUTES = 0x80;
constexpr std::uint32_t WRITE_ATTRIBUTES = 0x100;
constexpr std::uint32_t READ_ACL = 0x20000;
constexpr std::uint32_t WRITE_ACL = 0x40000;
constexpr std::uint32_t SYNCHRONIZE = 0x100000;

// The rights the permission bits decide, and what else an entry may allow:
// what the mode gives anyone, and the owner.
constexpr std::uint32_t RIGHTS = READ_DATA | WRITE_DATA | APPEND_DATA | EXECUTE;
constexpr std::uint32_t ANYONE = READ_ATTRIBUTES | READ_NAMED_ATTRS | READ_ACL | SYNCHRONIZE;
constexpr std::uint32_t OWNER = WRITE_ATTRIBUTES | WRITE_ACL;
// What Linux's server allows every entry of its own.
constexpr std::uint32_t SERVER_ANYONE = READ_ATTRIBUTES | READ_ACL | SYNCHRONIZE;

// Who an entry names.
enum class Who { Owner, Group, Everyone };

struct Entry {
  std::uint32_t type = 0;
  Who who = Who::Everyone;
  std::uint32_t mask = 0;
};

// Reads big-endian words and padded strings from value, never past its end.
class XdrReader {
public:
  explicit XdrReader(std::string_view value) : value_(value) {}

  bool Word(std::uint32_t &word)
  {
    if (Left() < 4)
      return false;
    word = 0;
    for (int i = 0; i < 4; ++i)
      word = (word << 8) | static_cast<unsigned char>(value_[pos_++]);
    return true;
  }

  bool String(std::string_view &text)
  {
    std::uint32_t length = 0;
    if (!Word(length) || length > Left())
      return false;
    const std::size_t padded = (static_cast<std::size_t>(length) + 3) / 4 * 4;
    if (padded > Left())
      return false;
    text = value_.substr(pos_, length);
    pos_ += padded;
    return true;
  }

  std::size_t Left() const { return value_.size() - pos_; }

private:
  std::string_view value_;
  std::size_t pos_ = 0;
};

// Reads one entry that a list restating the mode may hold; false for any
// other (a named principal, inheritance, auditing) or a malformed one.
bool ReadEntry(XdrReader &in, Entry &entry)
{
  std::uint32_t flags = 0;
  std::string_view who;
  if (!in.Word(entry.type) || !in.Word(flags) || !in.Word(entry.mask) || !in.String(who))
    return false;
  if (entry.type != ALLOW && entry.type != DENY)
    return false;
  if (who == "OWNER@")
    entry.who = Who::Owner;
  else if (who == "GROUP@")
    entry.who = Who::Group;
  else if (who == "EVERYONE@")
    entry.who = Who::Everyone;
  else
    return false;
  if (flags != 0 && !(flags == IDENTIFIER_GROUP && entry.who == Who::Group))
    return false;
  // Deleting a folder's entries goes with writing it, as w gives both.
  std::uint32_t allowed = RIGHTS | ((entry.mask & WRITE_DATA) != 0 ? DELETE_CHILD : 0);
  if (entry.type == ALLOW)
    allowed |= ANYONE | (entry.who == Who::Owner ? OWNER : 0);
  return (entry.mask & ~allowed) == 0;
}

// The mask of the rights of the permission bits perm (r 4, w 2, x 1), with
// deleting a folder's entries beside w for a folder.
std::uint32_t MaskOf(unsigned perm, bool folder)
{
  std::uint32_t mask = 0;
  if (perm & 4)
    mask |= READ_DATA;
  if (perm & 2)
    mask |= WRITE_DATA | APPEND_DATA | (folder ? DELETE_CHILD : 0);
  if (perm & 1)
    mask |= EXECUTE;
  return mask;
}

// Whether the entries give someone they match by matches the rights of the
// permission bits perm and no others: the first entry that matches and
// mentions a right decides it, and a right none decides is refused.
template <typename Matches>
bool GivesExactly(const std::vector<Entry> &entries, Matches matches, unsigned perm)
{
  std::uint32_t decided = 0, allowed = 0;
  for (const Entry &entry : entries) {
    if (!matches(entry.who))
      continue;
    const std::uint32_t fresh = entry.mask & RIGHTS & ~decided;
    decided |= fresh;
    if (entry.type == ALLOW)
      allowed |= fresh;
  }
  return allowed == MaskOf(perm, false);
}

// Appends word to list, big-endian.
void AppendWord(std::string &list, std::uint32_t word)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    list += static_cast<char>((word >> shift) & 0xff);
}

void AppendEntry(std::string &list, std::uint32_t type, std::uint32_t flags, std::uint32_t mask, std::string_view who)
{
  AppendWord(list, type);
  AppendWord(list, flags);
  AppendWord(list, mask);
  AppendWord(list, static_cast<std::uint32_t>(who.size()));
  list += who;
  list.append((4 - who.size() % 4) % 4, '\0');
}

}  // namespace

bool Nfs4ListRestatesMode(std::string_view value, unsigned mode)
{
  XdrReader in(value);
  std::uint32_t count = 0;
  // Every entry takes at least four words: a count beyond that is false.
  if (!in.Word(count) || count > in.Left() / 16)
    return false;
  std::vector<Entry> entries(count);
  for (Entry &entry : entries)
    if (!ReadEntry(in, entry))
      return false;
  if (in.Left() != 0)
    return false;
  // The owner matches OWNER@ and EVERYONE@, and GROUP@ too when in the
  // file's group; a member of the group GROUP@ and EVERYONE@.
  const auto all = [](Who) { return true; };
  const auto owner = [](Who who) { return who != Who::Group; };
  const auto member = [](Who who) { return who != Who::Owner; };
  const auto others = [](Who who) { return who == Who::Everyone; };
  return GivesExactly(entries, all, (mode >> 6) & 7) && GivesExactly(entries, owner, (mode >> 6) & 7) &&
         GivesExactly(entries, member, (mode >> 3) & 7) && GivesExactly(entries, others, mode & 7);
}

std::string Nfs4ListOfMode(unsigned mode, bool folder)
{
  const unsigned owner = (mode >> 6) & 7, group = (mode >> 3) & 7, other = mode & 7;
  std::string list;
  std::uint32_t count = 0;
  const auto add = [&](std::uint32_t type, std::uint32_t flags, std::uint32_t mask, std::string_view who) {
    AppendEntry(list, type, flags, mask, who);
    ++count;
  };
  // As the server builds it (byte for byte): the owner is first denied what
  // it lacks and a later entry would give it, the group is allowed its own,
  // then denied what only everyone else has; no entry flags.
  if (const unsigned deny = ~owner & (group | other) & 7; deny != 0)
    add(DENY, 0, MaskOf(deny, folder), "OWNER@");
  add(ALLOW, 0, MaskOf(owner, folder) | SERVER_ANYONE | OWNER, "OWNER@");
  add(ALLOW, 0, MaskOf(group, folder) | SERVER_ANYONE, "GROUP@");
  if (const unsigned deny = ~group & other & 7; deny != 0)
    add(DENY, 0, MaskOf(deny, folder), "GROUP@");
  add(ALLOW, 0, MaskOf(other, folder) | SERVER_ANYONE, "EVERYONE@");
  std::string whole;
  AppendWord(whole, count);
  return whole + list;
}

}  // namespace qiv::platform
