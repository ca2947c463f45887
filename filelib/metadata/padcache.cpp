#include "filelib/metadata/padcache.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fs.h"

namespace qiv {

// One "*.xml" entry of a folder: its stamp before it was read, and its
// record, null when it is no PAD file (or a folder, or cannot be read).
struct TPadCache::File {
  std::string name;
  platform::FileStamp stamp;
  std::shared_ptr<const TPADRecord> record;
};

// What a folder's XML files said when they were last stamped. Never changes
// once made, so searches share it without a lock.
struct TPadCache::Folder {
  platform::FileStamp listed;                       // the folder's stamp then
  std::chrono::steady_clock::time_point restamped;  // when its files were stamped
  std::vector<File> files;                          // in listing order
  // For every name a record gives, the files whose records give it, in order.
  std::unordered_map<std::string, std::vector<std::size_t>> named;
};

namespace {

// Adds the names the record of files[index] gives to the index.
void IndexNames(const TPADRecord &record, std::size_t index,
                std::unordered_map<std::string, std::vector<std::size_t>> &named)
{
  for (const std::string *name : {&record.filename, &record.filenamelong, &record.filenameversioned}) {
    if (name->empty())
      continue;
    std::vector<std::size_t> &files = named[*name];
    if (files.empty() || files.back() != index)
      files.push_back(index);
  }
}

}  // namespace

TPadCache::TPadCache(platform::FolderCache &folders, std::chrono::nanoseconds recheck, std::size_t maxfolders,
                     std::size_t maxfiles)
    : folders_(folders), recheck_(recheck), kept_(maxfolders, maxfiles)
{
}

TPadCache &TPadCache::Shared()
{
  static TPadCache cache(platform::FolderCache::Shared(), std::chrono::seconds(2), 32, 4096);
  return cache;
}

std::shared_ptr<const TPADRecord> TPadCache::Find(const std::string &dir, const std::string &name,
                                                  const std::function<bool(const TPADRecord &)> &accept)
{
  std::shared_ptr<const platform::FolderListing> listing;
  if (folders_.List(dir, listing) != 0)
    return nullptr;
  bool restamped = false;
  std::shared_ptr<const Folder> folder = Current(dir, *listing, restamped);
  for (;;) {
    auto named = folder->named.find(name);
    if (named == folder->named.end())
      return nullptr;
    bool changed = false;
    for (std::size_t index : named->second) {
      const File &file = folder->files[index];
      if (!restamped && !Unchanged(dir, file)) {
        changed = true;
        break;
      }
      if (accept(*file.record))
        return file.record;
    }
    if (!changed)
      return nullptr;
    // A PAD file that names the file changed: answer from all files anew.
    folder = Restamp(dir, *listing, folder.get());
    restamped = true;
  }
}

std::shared_ptr<const TPadCache::Folder> TPadCache::Current(const std::string &dir,
                                                            const platform::FolderListing &listing,
                                                            bool &restamped)
{
  std::shared_ptr<const Folder> kept = kept_.Get(dir);
  restamped = !kept || !platform::StillValid(kept->listed, listing.Stamp()) ||
              std::chrono::steady_clock::now() - kept->restamped >= recheck_;
  return restamped ? Restamp(dir, listing, kept.get()) : kept;
}

std::shared_ptr<const TPadCache::Folder> TPadCache::Restamp(const std::string &dir,
                                                            const platform::FolderListing &listing,
                                                            const Folder *old)
{
  auto folder = std::make_shared<Folder>();
  folder->listed = listing.Stamp();
  folder->restamped = std::chrono::steady_clock::now();
  std::unordered_map<std::string_view, const File *> before;
  if (old)
    for (const File &file : old->files)
      before.emplace(file.name, &file);
  for (const platform::FolderEntry &entry : listing.Entries()) {
    if (!platform::MatchWildcard("*.xml", entry.name))
      continue;
    File file{entry.name, {}, nullptr};
    const std::string path = dir + entry.name;
    if (folders_.Stamp(path, file.stamp) == 0 && !file.stamp.IsDirectory()) {
      auto was = before.find(file.name);
      if (was != before.end() && platform::StillValid(was->second->stamp, file.stamp))
        file.record = was->second->record;
      else
        file.record = CreatePadRecord(path);
    }
    if (file.record)
      IndexNames(*file.record, folder->files.size(), folder->named);
    folder->files.push_back(std::move(file));
  }
  kept_.Put(dir, folder, folder->files.size() + 1);
  return folder;
}

bool TPadCache::Unchanged(const std::string &dir, const File &file) const
{
  platform::FileStamp now;
  return folders_.Stamp(dir + file.name, now) == 0 && platform::StillValid(file.stamp, now);
}

}  // namespace qiv
