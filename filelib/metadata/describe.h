// A folder's description file "DESCRIPT.ION": one line per file or subfolder
// of the folder, the name and a one-line description, optionally followed by
// extra fields that other programs ignore.
//
// File format (8-bit text, names and texts stored as the bytes given):
// - Lines are separated by any run of CR and LF bytes; a writer ends each
//   entry with CR LF. A byte 26 (CHR_EOF) ends the file for every reader.
// - An entry is the name, one or more spaces, the description (possibly
//   empty). A name that begins with a double quote runs to the next double
//   quote and on to the next space; the quotes at its ends are not part of it.
//   Any other name runs to the first space.
// - Inside a description, byte 4 (CHR_SEP) starts an extra field: the next
//   byte is its tag, its data runs to the next byte 4 or the end. The plain
//   description is the text before the first byte 4.
// - An entry is read from the first DESC_BUFFER_SIZE bytes of its line; the
//   rest of a longer line is never read as an entry of its own.
// - Names compare without regard to ASCII letter case; of two lines whose
//   names compare equal the first in the file is the entry of every file of
//   that name, except where the folder holds files of both spellings (see
//   TDescription).
//
// The file is often written by other programs and by hand, so a rewrite
// keeps what it does not change: entries are written sorted, as name, one
// space, description and CR LF; every line that is not an entry (one that
// begins with a blank, one without a blank, one the reader cannot split) is
// written back byte for byte with its own line end after the entry it
// followed; a line longer than DESC_BUFFER_SIZE, and a later line for a name
// an earlier line already has, are written back as they were until their own
// entry changes (the later line right after the first, so that readers that
// ignore case still take the first); what followed a byte 26 stays after a
// single byte 26 at the end.
//
// A TDescription reads the whole file into a sorted table when it is made,
// answers queries and applies updates on the table, and Done writes the table
// back: into a new file that then takes the old one's place with one rename,
// keeping its mode, access list and owner, so that a failed write leaves the
// old file as it was. An object destroyed without Done writes nothing.
//
// Names given to the operations are file names taken literally, except that
// a name in double quotes (as a name holding a blank is written) stands for
// the name inside them. An update is refused for a name or a text that the
// reader could not read back as it was given.
//
// A writable object holds the lock of its folder (platform/folderlock.h)
// from its construction to its Done (or destruction), so two writers, in
// one process or in several, never lose each other's entries. Where the
// folder cannot be locked as NFS clients refuse it, the description file
// carries the lock instead: the object locks it when it exists, or, about to
// store the first entry of a folder without one, makes it empty, locks it
// and reads it anew (another writer may have made it meanwhile); a file so
// made that ends up not written is removed. An object that could not get the
// lock still reads the file but never writes it. A read-only object takes no
// lock: the file it reads is always whole.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/collections.h"
#include "common/objects.h"
#include "filelib/metadata/storeio.h"
#include "platform/folderlock.h"
#include "platform/replace.h"

namespace qiv {

constexpr char CHR_SEP = 4;
constexpr char CHR_EOF = 26;

// Room for a name, a description and two more bytes.
constexpr std::size_t BUFFER_SIZE = 4097;
// The longest entry the reader reads in one piece: also the longest line
// (without its CR LF) that an update may produce.
constexpr std::size_t DESC_BUFFER_SIZE = 4096;

// The name of a folder's description file.
inline const std::string DESCRIPTION_FILE_NAME = "DESCRIPT.ION";

enum TDescribeError : int32_t {
  err_void = 0,
  err_describe_nomemory = 1,
  err_io_error = 2,
};

enum TDescribeWarning : int32_t {
  warn_void = 0,
  warn_describe_invalidfname = 1,    // nil or invalid name or text
  warn_describe_bufferoverflow = 2,  // entry too long
  warn_describe_invalidentry = 3,    // a line without a separator, or forbidden bytes replaced
  warn_describe_file_erase_fail = 4,
  warn_read_only = 5,                // update on a read-only object
};

// What the file holds beside an entry that a rewrite keeps.
struct TKeptLines {
  // The line as it was read, written back instead of the entry's own form
  // while the entry is not changed; empty when the entry's form is written.
  // Kept for a line longer than DESC_BUFFER_SIZE (whose tail no operation
  // sees), and for a later line of a name that an earlier line has where it
  // is not already in the entry's own form.
  std::string Line;
  // The lines after the entry's in the file that are not entries, as read,
  // each with its line end: written right after the entry.
  std::string Following;
};

// One entry: the name and the whole description (plain text and extra
// fields; empty when there is none), as the operations see them, and what
// the file holds beside them that a rewrite keeps (most entries have
// nothing, and a large folder has many entries).
struct TNames {
  std::string FileName;
  std::string Description;
  std::unique_ptr<TKeptLines> Kept;

  std::string_view Line() const { return Kept ? std::string_view(Kept->Line) : std::string_view(); }
  std::string_view Following() const { return Kept ? std::string_view(Kept->Following) : std::string_view(); }
  TKeptLines &Keep()
  {
    if (!Kept)
      Kept = std::make_unique<TKeptLines>();
    return *Kept;
  }
};
using PNames = TNames *;

// Compares two names as the file format does: bytes as unsigned values, ASCII
// letters as upper case, a name before every longer name it begins.
int CompareNames(std::string_view Name1, std::string_view Name2);

// The entries, sorted by name without regard to case. Names that compare
// equal (lines for two files whose names differ only in case, or a later
// line for a name already seen) are all kept, next to each other in the
// order of the file, so the first is the one a reader that ignores case
// takes; TDescription decides which of them is a file's entry. A folder may
// hold any number of files, so the table takes any number of entries, and
// it grows by half its size rather than by a fixed step, so that filling it
// takes time in proportion to its entries.
class TNameTable : public TExtendedSortedCollection<TNames, std::string, OwnedItems<TNames>, INT32_MAX> {
public:
  TNameTable() : TExtendedSortedCollection(8, 8) { Duplicates = true; }

  // The lines before the first entry, as read (each with its line end).
  std::string Leading;
  // What followed the first byte 26 of the file, when it had one: written
  // back after a single byte 26 at the end.
  std::optional<std::string> AfterEnd;

  void SetLimit(int32_t ALimit) override
  {
    if (ALimit > Limit())
      ALimit = static_cast<int32_t>(std::max<int64_t>(ALimit, std::min<int64_t>(INT32_MAX, Limit() + Limit() / 2)));
    TExtendedSortedCollection::SetLimit(ALimit);
  }

  const std::string &KeyOf(const TNames &Item) const override { return Item.FileName; }
  int Compare(const std::string &Key1, const std::string &Key2) const override
  {
    return CompareNames(Key1, Key2);
  }
};

// What ReadNameTable met.
enum class TTableRead {
  Whole,       // every entry up to the end (or a byte 26) was read
  Incomplete,  // a read failed or the table was full: entries may be missing
};

// Reads description-file bytes from S (from position 0) into NameTable,
// which must be empty: the entries, and every other line kept where it
// belongs. invalidentry (may be empty) is called for each line that is no
// entry because it holds no name separator.
TTableRead ReadNameTable(TStream &S, TNameTable &NameTable, const std::function<void()> &invalidentry);

// Writes NameTable to S: its leading lines, every entry in table order each
// with the lines that follow it, and what followed a byte 26.
void WriteNameTable(TStream &S, const TNameTable &NameTable);

// The name under which the operations of a description object find the
// entry of the file or folder named FileName. They take a name in double
// quotes for the name inside them (as a name holding a blank is written), so
// a name that is itself so wrapped is wrapped once more: "r" and r, or
// "q q" and q q, are then two files with an entry each. Every reader and
// writer of an item's entry names it through this routine.
std::string DescriptionEntryName(const std::string &FileName);

// The length of the line that writes the entry (without its CR LF).
std::size_t EntryLineLength(std::string_view FileName, std::string_view Description);

// The whole description that the line of entry holds: longer than its
// Description for a line longer than DESC_BUFFER_SIZE (the tail no operation
// sees). For carrying the entry to another folder or name, not for showing.
std::string CarriedDescription(const TNames &entry);

// The data of the first extra field tagged id in Description: its offset
// and length. False when there is no such field.
bool FindProprietaryField(std::string_view Description, uint8_t id, std::size_t &pos,
                          std::size_t &len);

class TDescription {
public:
  TNameTable NameTable;
  bool SpecialAttributes = false;  // hidden and system after writing (no effect here)
  bool ReadOnly = false;           // never write the file
  bool StreamInit = false;         // the file existed when the object was made
  bool Modified = false;           // an update was requested
  std::string DescPath;            // the folder with a trailing '/' (empty: current folder)
  std::string DescriptionFilename; // DescPath and the file's name as found
  int WriteErrno = 0;              // why the last Done could not write the file (an errno), else 0
  // Set by a caller whose own earlier write made the file (a move that takes
  // back the entry it wrote ahead): a Done that leaves the file without any
  // line removes it instead of writing it empty.
  bool RemoveWhenEmpty = false;
  // Names that count as files of the folder whatever the disk holds now: a
  // file operation names the items whose entries it carries, on their way
  // in or out, so that a case twin's entry is never taken for theirs.
  std::vector<std::string> CountedFiles;
  // Set by a caller that decides who may open a description file this
  // object makes (where there was none; also the new file that replaces
  // the empty one made to carry the lock): the new file is made its
  // writer's alone, and this call, given its descriptor, gives it its
  // owner, access list and mode before anything is written in it (a copy or
  // move gives it the access of the description file its entries came
  // from). An answer other than 0 (a -errno) fails the write, which then
  // makes nothing. Unset, a new file gets what any new file of the folder
  // gets.
  std::function<int(int fd)> MadeFileAccess;

  // Finds the description file of the folder FilePath (by its exact name,
  // else by a case-insensitive match) and reads it. Problems met while
  // reading are not reported: a line that is no entry is only kept. A file
  // that exists but cannot be read whole is never written, nor is one that
  // could not be looked for (a folder that cannot be listed and holds no
  // file of the exact name: another casing may be there).
  TDescription(const std::string &FilePath, bool UseSpecialAttributes, bool RdOnly);
  virtual ~TDescription();
  TDescription(const TDescription &) = delete;
  TDescription &operator=(const TDescription &) = delete;

  // Writes the file when an update was requested, the object is not
  // read-only, and the file existed or the table holds an entry; then
  // releases the lock. A file that cannot be written whole, a symbolic link
  // in the file's place, a file that was not read whole and a folder whose
  // lock could not be had are reported through Error with err_io_error, and
  // the old file stays as it was; WriteErrno then tells why (EACCES for a
  // file or folder that may not be written and for a link, EIO for a file not
  // read whole, ENOSPC for a full disk, the lock's error for a folder held by
  // another writer too long, the listing's error (EACCES) for a folder that
  // cannot be listed and holds no file of the exact name, and otherwise the
  // errno of the system call that failed, such as EFBIG beyond the file-size
  // limit or EROFS on a read-only file system; see WriteFailureText).
  void Done();

  // Why the last Done wrote nothing, in words for the user:
  // FOLDER_NOT_LISTED_TEXT for a folder that cannot be listed and holds no
  // file of the exact name, FOLDER_HELD_TEXT for a folder whose lock another
  // writer held for the whole wait, else the WriteErrorText of WriteErrno
  // (storeio.h: no permission, a read-only file system, a full disk, the
  // file-size limit, a group the new file could not keep, naming the file
  // and its group...), which is empty for an errno that tells the user
  // nothing and when the file was written.
  std::string_view WriteFailureText() const;
  static constexpr std::string_view FOLDER_NOT_LISTED_TEXT =
      "The folder cannot be listed, so its description file cannot be found.";
  static constexpr std::string_view FOLDER_HELD_TEXT = qiv::FOLDER_HELD_TEXT;

  // Writes every entry to the standard output (a diagnostic).
  virtual void Display();
  // The base ones stop the program: a program that uses TDescription itself
  // treats every error and warning as a programming error.
  virtual void Error(TDescribeError err);
  virtual void Warning(TDescribeWarning warn);

  // Sets the plain description of Name, keeping its extra fields. An empty
  // text changes nothing.
  void Describe(const std::optional<std::string> &Name, const std::optional<std::string> &DescStr);
  // Sets the whole description, extra fields included; refused for a text
  // holding a line end or a byte 26.
  void SetRawDescription(const std::optional<std::string> &Name,
                         const std::optional<std::string> &DescStr);
  // Sets the data of the extra field tagged id (the first one), or adds it.
  void ProprietaryDescribe(uint8_t id, const std::optional<std::string> &FileName,
                           const std::optional<std::string> &PropStr);

  // Every operation that names a file finds its entry as follows: the first
  // line (in the file's order) whose name is exactly the name, or compares
  // equal to it without regard to case while no other file of the folder
  // has that line's exact name (checked on the disk at the time of the call,
  // only for a line whose name differs from the one given). So two files
  // whose names differ only in case keep an entry each, while a file whose
  // entry was written in another case by a program that ignores case still
  // finds it (the first such line wins). A file that is not (or no longer,
  // or not yet) in the folder is named the same way: the entry of a twin
  // that is there is never its entry. An update of a file without entry
  // adds one under the name as given.

  // Desc is emptied, then receives the plain description, the whole
  // description, or the data of the first field tagged ID. Of a line longer
  // than DESC_BUFFER_SIZE only its first DESC_BUFFER_SIZE bytes are read.
  void GetDescription(const std::optional<std::string> &FileName, std::string &Desc);
  void GetRawDescription(const std::optional<std::string> &FileName, std::string &Desc);
  void GetProprietaryInfo(const std::optional<std::string> &FileName, uint8_t ID, std::string &Desc);

  // For carrying an entry between folders or names (file operations), not
  // for showing it: the whole description its line holds, however long
  // (see CarriedDescription), and the setting of such a description. The
  // setting checks the name and refuses a text holding a line end or a byte
  // 26 as SetRawDescription does, but takes a text of any length: an entry
  // carried whole may be as long as it was. Of a line longer than
  // DESC_BUFFER_SIZE the other operations still see only its first
  // DESC_BUFFER_SIZE bytes.
  void GetCarriedDescription(const std::optional<std::string> &FileName, std::string &Desc);
  void SetCarriedDescription(const std::optional<std::string> &Name, const std::optional<std::string> &DescStr);

  // Where the lock waits for the file to stand in for the folder (see
  // above), makes the file, locks it and reads the table anew. Every update
  // that stores calls it first; a caller that reads an entry to merge into
  // it calls it before reading, so that it merges into what it replaces.
  void PrepareToStore();

  // Removes the entry of FileName, and every later line that would then be
  // taken for it, so the file is left with no entry for it (a twin's entry
  // stays). The lines that followed a removed entry stay, after the entry
  // before it.
  void DeleteEntry(const std::optional<std::string> &FileName);

  // Scans text for the bytes 4, 10, 13 and 26. Without replace: false at the
  // first one. With replace: each becomes a space, and false when any did.
  static bool ValidateString(std::string &text, bool replace);

private:
  // Finds the file and reads the table from it.
  void Load();
  void ReadTable();
  // The description file as a writer finds it now (it may not exist), or
  // empty when it cannot be looked for: the file whose lock stands in for
  // the folder's.
  std::string StandInPath() const;
  // Removes the file made to carry the lock, while it is still empty.
  void DropMadeFile();
  void WriteFile();
  // Reports a write that did not happen, and why.
  void WriteFailed(int err);
  // The index of the entry of Name (a name given to an operation, its quotes
  // taken away once), or -1.
  int32_t FindIndex(const std::string &Name);
  PNames Find(const std::string &Name);
  // The entry of a name given to a query (checked, warning when it cannot
  // name one), or nullptr.
  PNames FindGiven(const std::optional<std::string> &FileName);
  // True when the folder holds a file named exactly EntryName that is not
  // the file named Name (which may not exist), or counts one (CountedFiles).
  bool HeldByAnotherFile(const std::string &EntryName, const std::string &Name) const;
  // Checks a name given to an update and takes its quotes away; false (after
  // the warning) when it cannot be stored.
  bool ValidateName(const std::optional<std::string> &Name, std::string &name);
  // The checks a new description of Name passes first: false, after the
  // warning, for a read-only table, a name that cannot be stored or a nil
  // text; false also for an empty text, which only marks the table modified.
  bool AcceptDescription(const std::optional<std::string> &Name, const std::optional<std::string> &DescStr,
                         std::string &name);
  // Stores Description under name in the entry at index (-1: a new entry;
  // the stored name kept for an existing entry unless rename), unless the
  // line would be too long to read back. An entry given the name and text it
  // has keeps its line as it was.
  void StoreEntry(int32_t index, const std::string &name, std::string Description, bool rename);
  // Stores a carried Description too long for DESC_BUFFER_SIZE under the
  // stored name of the entry at index (-1: a new entry under name), as a
  // line kept whole of which the other operations see the first bytes.
  void StoreLongEntry(int32_t index, const std::string &name, const std::string &Description);
  // Inserts a new entry after every line of an equal name, which keep
  // their place before it.
  void InsertEntry(std::unique_ptr<TNames> item);
  // The checks of SetRawDescription; false (after the warning) when the
  // text cannot be stored.
  bool AcceptRawDescription(const std::optional<std::string> &Name, const std::optional<std::string> &DescStr,
                            std::string &name);

  std::optional<platform::FolderLock> lock_;  // writable objects only
  bool readWhole_ = true;  // the file (if any) was read to its end
  // The file as read (none where there was none): a rewrite replaces only
  // that file, unchanged since, so another program's entry is never lost.
  platform::FileAsRead read_;
  bool madeFile_ = false;  // this object made the file, empty, to carry the lock
  int unlisted_ = 0;       // why the folder could not be listed to look for the file, else 0
};

}  // namespace qiv
