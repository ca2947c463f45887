// The PAD records of the "*.xml" files of folders, kept between searches.
//
// Finding the PAD file that names a file means reading every XML file of its
// folder; the identification chain asks for every file of a listed folder.
// So each folder's XML files are read once and their records (or the fact
// that a file is no PAD file) kept with the stamp each file had before it
// was read, with an index from the names the records give to the files.
//
// How current an answer is:
// - The folder's listing is current (platform::FolderCache), so a PAD file
//   added, removed or renamed is seen by the next search.
// - Every PAD file whose record names the file searched for is stamped again
//   before its record is used: one edited, replaced or removed is read again
//   (or dropped) at once.
// - Every file is stamped again when the folder changes and at least every
//   `recheck` (two seconds for the shared cache). What remains is a PAD file
//   edited in place, without any change to the folder, so that it newly
//   names a file (or comes before the one that names it): that is seen at
//   the next re-stamp, at most `recheck` later. Editors that save through a
//   temporary file and a rename change the folder, and are seen at once.
// - A file changed within the racy window of the moment it was stamped is
//   read again at every re-stamp until it has settled.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "filelib/metadata/pad.h"
#include "platform/foldercache.h"

namespace qiv {

class TPadCache {
public:
  // folders gives the listings and the stamps (and their racy window); at
  // most maxfolders folders with maxfiles XML files in all are kept.
  TPadCache(platform::FolderCache &folders, std::chrono::nanoseconds recheck, std::size_t maxfolders,
            std::size_t maxfiles);

  // The record of the first PAD file of folder dir (as FSplit gives it), in
  // listing order, that names name (its download URL's file name, long file
  // name or versioned file name) and that accept takes; null when none does
  // or the folder cannot be listed. Safe to call from several threads.
  std::shared_ptr<const TPADRecord> Find(const std::string &dir, const std::string &name,
                                         const std::function<bool(const TPADRecord &)> &accept);

  // The cache of pad_search.
  static TPadCache &Shared();

private:
  struct File;
  struct Folder;

  // The folder's records: the kept ones while the folder is unchanged and
  // they were stamped less than recheck ago (restamped false), else new ones.
  std::shared_ptr<const Folder> Current(const std::string &dir, const platform::FolderListing &listing,
                                        bool &restamped);
  // Stamps every XML file of the listing; reads those that are new or
  // changed since old (which may be null), keeps the others' records.
  std::shared_ptr<const Folder> Restamp(const std::string &dir, const platform::FolderListing &listing,
                                        const Folder *old);
  // Whether the file is as it was when it was read.
  bool Unchanged(const std::string &dir, const File &file) const;

  platform::FolderCache &folders_;
  const std::chrono::nanoseconds recheck_;
  platform::SnapshotCache<Folder> kept_;
};

}  // namespace qiv
