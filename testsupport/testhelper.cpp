// qiv_testhelper: another program of the system, for the tests whose own
// process runs threads (Qt's among them), which must not fork and run
// library code in the child: a thread may hold the allocator or a lock at
// the fork, and the child would find it held for good. The tests start
// this program instead (testsupport/helperprocess.h); it also stands for
// another run of the explorer or the editor beside the test's own.
//
//   hold-folder-lock FOLDER   takes the folder's lock, as a writer of its
//   hold-file-lock FILE       description file (or of the file) would; writes
//                             'y' when it holds it, else 'n', to its standard
//                             output, and holds it until a byte or the end
//                             of its standard input
//   set-title FILE TITLE STORE...
//                             stores TITLE as the title of FILE in each store
//                             named (qiv, xmp, props, pad), as another program's
//                             save would; exits 0 when every one was stored
//   save-settings PROGRAM SECTION KEY
//                             for each byte on its standard input (so that
//                             several helpers save at one moment), saves
//                             KEY=N in SECTION of PROGRAM's settings file as
//                             that program's save would, N counting from 0,
//                             and writes 'y' when it was saved, else 'n', to
//                             its standard output; ends with its input
//   program-settings PROGRAM [KEY...]
//                             runs as PROGRAM (qivscope or qivscribe) does
//                             with its settings: loads them as it starts and
//                             writes 'l' to its standard output; at a byte on
//                             its standard input ticks the setting of each
//                             KEY (qivscope: creators, crc; qivscribe: xmp,
//                             file, crc), saves them as its window closing
//                             does, and writes 'y' when they were saved,
//                             else 'n'
//   save-title-as UID GIDS STORE PATH TITLE
//                             becomes the user UID with the groups GIDS
//                             (comma-separated, the first its own; meant
//                             for root), then saves TITLE as a window's save
//                             would: into the file PATH itself (jpeg, mp3),
//                             into the sidecar, PAD file or description file
//                             of the file PATH (xmp, pad, qiv), or as a
//                             setting into the settings file PATH
//                             (settings); writes why a save failed, as its
//                             caller learns it, to its standard output;
//                             exits 0 when it was saved, 1 when not, 3 when
//                             it could not become that user
//   open-as-nobody            becomes uid and gid 65534 (meant for root), then
//                             for each path on a line of its standard input
//                             writes one byte to its standard output: 1 when
//                             it may open the path for reading, 2 for
//                             writing (3 both), -1 when it could not become
//                             that user; ends with its input
#include <fcntl.h>
#include <grp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <unistd.h>

#include "filelib/metadata/pad.h"
#include "filelib/metadata/propsntfs.h"
#include "filelib/metadata/qiv.h"
#include "filelib/metadata/storeio.h"
#include "filelib/metadata/xmp.h"
#include "platform/folderlock.h"
#include "platform/process.h"
#include "qiv/common/inifile.h"
#include "qiv/common/save.h"
#include "qiv/editor/config.h"
#include "qiv/qivscope/config.h"

namespace {

int Usage()
{
  std::fputs("usage: qiv_testhelper hold-folder-lock FOLDER\n"
             "       qiv_testhelper hold-file-lock FILE\n"
             "       qiv_testhelper set-title FILE TITLE (qiv|xmp|props|pad)...\n"
             "       qiv_testhelper save-settings PROGRAM SECTION KEY\n"
             "       qiv_testhelper program-settings (qivscope|qivscribe) [KEY...]\n"
             "       qiv_testhelper save-title-as UID GIDS (jpeg|mp3|xmp|pad|qiv|settings) PATH TITLE\n"
             "       qiv_testhelper open-as-nobody\n",
             stderr);
  return 2;
}

int HoldLock(const std::string &path, bool file)
{
  std::optional<qiv::platform::FolderLock> folder;
  std::optional<qiv::platform::FileLock> one;
  const bool held = file ? one.emplace(path).Held() : folder.emplace(path).Held();
  const char said = held ? 'y' : 'n';
  if (::write(STDOUT_FILENO, &said, 1) != 1)
    return 1;
  char released = 0;
  (void)!::read(STDIN_FILENO, &released, 1);
  return 0;
}

struct TStore {
  const char *name;
  qiv::tdhandle (*open)(const std::string &, int);
  int (*settitle)(qiv::tdhandle, const std::optional<std::string> &, const std::optional<std::string> &);
  int (*close)(qiv::tdhandle);
};

const TStore STORES[] = {
    {"qiv", qiv::qiv_open, qiv::qiv_settitle, qiv::qiv_close},
    {"xmp", qiv::xmp_open, qiv::xmp_settitle, qiv::xmp_close},
    {"props", qiv::props_open, qiv::props_settitle, qiv::props_close},
    {"pad", qiv::pad_open, qiv::pad_settitle, qiv::pad_close},
};

const TStore *StoreNamed(const std::string &name)
{
  for (const TStore &store : STORES)
    if (name == store.name)
      return &store;
  return nullptr;
}

int SetTitle(int argc, char **argv)
{
  const std::string file = argv[2], title = argv[3];
  bool stored = true;
  for (int i = 4; i < argc; ++i) {
    const TStore *store = StoreNamed(argv[i]);
    if (store == nullptr)
      return Usage();
    qiv::tdhandle fdh = store->open(file, qiv::FILE_OPEN_FLAGS_WRITE);
    if (fdh == nullptr) {
      std::fprintf(stderr, "qiv_testhelper: %s cannot open %s\n", store->name, file.c_str());
      stored = false;
      continue;
    }
    const int set = store->settitle(fdh, std::nullopt, title);
    const int closed = store->close(fdh);
    if (set != qiv::FILE_STATUS_OK || closed != qiv::FILE_STATUS_OK) {
      std::fprintf(stderr, "qiv_testhelper: %s did not store the title of %s (%d, %d)\n", store->name, file.c_str(),
                   set, closed);
      stored = false;
    }
  }
  return stored ? 0 : 1;
}

int SaveSettings(char **argv)
{
  const std::string section = argv[3], key = argv[4];
  char go = 0;
  for (int n = 0; ::read(STDIN_FILENO, &go, 1) == 1; ++n) {
    const bool saved = qiv::SaveSettingsFile(argv[2], "Test helper settings", [&](qiv::TIniFile &ini) {
      return ini.WriteString(section, key, std::to_string(n));
    });
    const char said = saved ? 'y' : 'n';
    if (::write(STDOUT_FILENO, &said, 1) != 1)
      return 1;
  }
  return 0;
}

// The setting of a program named by its key, among those program-settings
// ticks; nullptr for another.
bool *SettingNamed(bool explorer, std::string_view key)
{
  using Named = std::vector<std::pair<std::string_view, bool *>>;
  const Named named = explorer ? Named{{"creators", &qiv::Configuration.BasicSearchCreators},
                                       {"crc", &qiv::Configuration.CalculateCrc}}
                               : Named{{"xmp", &qiv::editor::Configuration.ExportToSidecarXMP},
                                       {"file", &qiv::editor::Configuration.ExportToFile},
                                       {"crc", &qiv::editor::Configuration.CalculateCrc}};
  for (const auto &[name, setting] : named)
    if (name == key)
      return setting;
  return nullptr;
}

int RunWithSettings(int argc, char **argv)
{
  const std::string_view program = argv[2];
  const bool explorer = program == qiv::CONFIG_PROGRAM_NAME;
  if (!explorer && program != qiv::editor::CONFIG_PROGRAM_NAME)
    return Usage();
  std::vector<bool *> ticks;
  for (int i = 3; i < argc; ++i) {
    ticks.push_back(SettingNamed(explorer, argv[i]));
    if (ticks.back() == nullptr)
      return Usage();
  }
  (void)(explorer ? qiv::LoadConfigFile() : qiv::editor::LoadConfigFile());
  char go = 0;
  if (::write(STDOUT_FILENO, "l", 1) != 1 || ::read(STDIN_FILENO, &go, 1) != 1)
    return 1;
  for (bool *setting : ticks)
    *setting = true;
  const bool saved = explorer ? qiv::SaveConfigFile() : qiv::editor::SaveConfigFile();
  return ::write(STDOUT_FILENO, saved ? "y" : "n", 1) == 1 ? 0 : 1;
}

// Becomes the user uid with the groups of gids ("5000,6000", the first its
// own), for good; false when it could not.
bool BecomeUser(const std::string &uid, const std::string &gids)
{
  std::vector<gid_t> groups;
  for (std::size_t start = 0; start <= gids.size();) {
    const std::size_t comma = std::min(gids.find(',', start), gids.size());
    groups.push_back(static_cast<gid_t>(std::stoul(gids.substr(start, comma - start))));
    start = comma + 1;
  }
  return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(groups.front()) == 0 &&
         ::setuid(static_cast<uid_t>(std::stoul(uid))) == 0 && ::geteuid() != 0;
}

// A save of title by the store named: status and why as its caller learns them.
int SaveTitle(const std::string &store, const std::string &path, const std::string &title, std::string &why)
{
  std::string_view told;
  int status = qiv::FILE_STATUS_INVALIDPARAM;
  if (store == "jpeg" || store == "mp3") {
    qiv::tmetadata metadata;
    metadata.data[qiv::FILE_METADATA_TITLE_INDEX] = title;
    int err = 0;
    status = qiv::save_info(path, store == "jpeg" ? "000001305-31-000JPEG" : "000000001-22-0011172", metadata,
                            qiv::tupdateterms{}.set(qiv::term_title), false, err, told);
  } else if (store == "settings") {
    qiv::TIniFile ini;
    qiv::platform::FileAsRead read;
    const qiv::TIniLoad load = qiv::LoadIniFile(path, ini, nullptr, &read);
    const int rc = load == qiv::TIniLoad::loaded && ini.WriteString("Info", "name", title)
                       ? qiv::SaveIniFile(path, ini, read)
                       : -EINVAL;
    why = rc == 0 ? "" : "errno " + std::to_string(-rc);
    return rc == 0 ? qiv::FILE_STATUS_OK : qiv::FILE_STATUS_ACCESS_DENIED;
  } else {
    const TStore *beside = StoreNamed(store);
    qiv::tdhandle fdh = beside != nullptr ? beside->open(path, qiv::FILE_OPEN_FLAGS_WRITE) : nullptr;
    if (fdh == nullptr || beside->settitle(fdh, std::nullopt, title) != qiv::FILE_STATUS_OK) {
      why = "not opened";
      return qiv::FILE_STATUS_ACCESS_DENIED;
    }
    if (store == "qiv") {
      int err = 0;
      status = qiv::QivCloseTelling(fdh, err, told, qiv::TItemCheck::MustExist);
    } else {
      status = qiv::CloseForItem(fdh, qiv::TItemCheck::MustExist,
                                 store == "xmp" ? qiv::XmpCloseTelling : qiv::PadCloseTelling, told);
    }
  }
  why = told;
  return status;
}

int SaveTitleAs(char **argv)
{
  if (!BecomeUser(argv[2], argv[3]))
    return 3;
  std::string why;
  const int status = SaveTitle(argv[4], argv[5], argv[6], why);
  if (std::fputs(why.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
    return 2;
  return status == qiv::FILE_STATUS_OK ? 0 : 1;
}

int OpenAsNobody()
{
  const bool became = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
  std::string path;
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) == 1) {
    if (c != '\n') {
      path += c;
      continue;
    }
    char may = -1;
    if (became) {
      may = 0;
      for (const auto &[flags, bit] : {std::pair{O_RDONLY, 1}, std::pair{O_WRONLY, 2}}) {
        const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
          may = static_cast<char>(may | bit);
          ::close(fd);
        }
      }
    }
    if (::write(STDOUT_FILENO, &may, 1) != 1)
      return 1;
    path.clear();
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv)
{
  qiv::platform::IgnoreFileSizeLimitSignal();
  const std::string command = argc > 1 ? argv[1] : "";
  if ((command == "hold-folder-lock" || command == "hold-file-lock") && argc == 3)
    return HoldLock(argv[2], command == "hold-file-lock");
  if (command == "set-title" && argc > 4)
    return SetTitle(argc, argv);
  if (command == "save-settings" && argc == 5)
    return SaveSettings(argv);
  if (command == "program-settings" && argc >= 3)
    return RunWithSettings(argc, argv);
  if (command == "save-title-as" && argc == 7)
    return SaveTitleAs(argv);
  if (command == "open-as-nobody" && argc == 2)
    return OpenAsNobody();
  return Usage();
}
