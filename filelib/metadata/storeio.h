// File input shared by the stores that rewrite a file they read first (the
// XMP sidecar, PAD files), and what every store's write for an item shares:
// the check that the item is still there, and why a write failed, in words
// for the user.
//
// A window opened on an item (its properties, the editor, the shell's page)
// saves for the item it showed. Another program may rename, move or erase
// the item while the window is open; a save after that must store nothing
// (an entry or a sidecar for a name without a file would describe whatever
// file takes the name next), so it checks that a file or folder still has
// the item's name, under the lock of the item's folder that the description
// file's writers and the file operations of this system take: no rename
// by such a program comes between the check and the write. A file put in
// the item's place under the same name (a save that replaces the file by a
// rename, as this system's and other programs' do) is the item still.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/objects.h"
#include "filelib/filebase.h"

namespace qiv {

// The whole file in a memory stream positioned at its start; nil when it
// cannot be opened or read whole, so that a rewrite never starts from a part.
std::unique_ptr<TMemoryStream> ReadWholeFile(const std::string &fname);

// Whether a write of a store for an item checks that the item is there.
enum class TItemCheck {
  None,       // the item may be missing (a file operation carries an entry ahead of its file)
  MustExist,  // a window's save: nothing is stored for an item that went
};

// Whether a file or folder has the name path (a symbolic link followed).
bool ItemPresent(const std::string &path);

// Why a write failed for an item that is no longer there.
inline constexpr std::string_view ITEM_GONE_TEXT = "The file was renamed, moved or erased meanwhile.";
// Why a write failed for a file that another program wrote into, moved,
// replaced or erased after the write read it (the system's ESTALE): what
// that program put there stays.
inline constexpr std::string_view CHANGED_MEANWHILE_TEXT =
    "Another program changed, moved or erased the file meanwhile; it was left as that program left it.";
// Why a write failed for a file whose access list, or an extended attribute,
// the new file could not be given (the system's ENOTSUP): saving would have
// changed who may read or write it.
inline constexpr std::string_view ACCESS_NOT_KEPT_TEXT =
    "The file's access list or extended attributes could not be carried over to the new file, so the file was left "
    "as it was.";
// Why a write failed for a file whose group the new file could not be given
// (platform::GROUP_NOT_KEPT: its writer is no member of that group, nor an
// administrator): saving would have opened the file to another group.
inline constexpr std::string_view GROUP_NOT_KEPT_TEXT =
    "Only a member of the file's group or an administrator can save it without changing its group, so the file was "
    "left as it was.";
// Why a description file was not written when another program kept its
// folder's lock for the whole wait.
inline constexpr std::string_view FOLDER_HELD_TEXT = "Another program is writing the folder's description file.";

// Why a store could not be written, in words for the user, from the errno
// of the system call that failed: no permission, a read-only file system, a
// full disk, a quota used up, the file-size limit, ITEM_GONE_TEXT for a
// name (or folder) that no longer exists, CHANGED_MEANWHILE_TEXT for a file
// changed by another program after it was read (ESTALE),
// ACCESS_NOT_KEPT_TEXT for an access list that could not be carried
// (ENOTSUP), or GROUP_NOT_KEPT_TEXT for a group that could not be kept
// (platform::GROUP_NOT_KEPT). Empty for any other errno, and for 0.
std::string_view WriteErrorText(int err);

// WriteErrorText, naming for a group that could not be kept the file
// rewritten and its group ("The file photo.jpg belongs to the group
// "photos": ..."), which is still the file's: a refused rewrite leaves it
// as it was.
std::string_view WriteErrorText(int err, const std::string &file);

// Why a store that writes XML (an XMP packet in a file, a sidecar, a
// description entry's packet, a PAD file) refuses the values of a write
// handle: the first character among them that no XML document may carry,
// named with the field holding it ("The title holds the character U+000B,
// which XML metadata cannot carry."). Empty when XML carries every value.
// The text lives as long as the program.
std::string_view XMLRefusalText(const tmetadata &metadata, const tfileinfo &fileinfo);
// Why a store whose XML as it stands (a file, a packet, written so by
// another program) holds a character that XML cannot carry was not
// rewritten: the writer never writes such a character, and leaves the store
// as it was. The reason names the character and what holds it: the field
// where the property is one of the metadata fields ("The title stored there
// already holds the character U+000B..."), else the element or attribute as
// the store names it ("The value of photoshop:Headline..."). A field that
// written (the values of the write handle) sets or clears takes the place
// of its stored value, so a character held there is named only when no
// other is found (among the first few the text holds). Empty when xml holds
// none. The stream form reads the stream whole from its start.
std::string_view XMLStoredRefusalText(std::string_view xml, const tmetadata &written);
std::string_view XMLStoredRefusalText(TStream &xml, const tmetadata &written);

// A store's close that writes its store and tells, in err, the errno of
// the system call that made the write fail (0 when none did), or in why a
// refusal the errno does not tell (left alone otherwise).
using TCloseTelling = std::function<int(tdhandle fdh, int &err, std::string_view &why)>;

// Closes fdh, a write handle of a store kept beside its item (the XMP
// sidecar, the PAD file) or in it (the property set), with close. With
// TItemCheck::MustExist the lock of the item's folder is held from the check
// to the end of the write (the store's own file lock comes after it in the
// locks' order): an item that is no longer there gets nothing written, its
// handle is released, and the answer is FILE_STATUS_UPDATE_DENIED with why
// ITEM_GONE_TEXT. Without the folder's lock nothing is written either
// (FILE_STATUS_UPDATE_DENIED, why the WriteErrorText of the lock's error:
// ITEM_GONE_TEXT for a folder that went, empty for one another program
// held). Otherwise the answer is close's, and why the reason it told or
// else the WriteErrorText of its errno when it failed. why lives as long as
// the program.
int CloseForItem(tdhandle fdh, TItemCheck check, const TCloseTelling &close, std::string_view &why);

}  // namespace qiv
