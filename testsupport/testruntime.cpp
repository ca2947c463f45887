// Linked into every test program. Where the session names no runtime folder
// (as under CI), Qt, in the window tests and in the programs they start,
// makes one of its own in /tmp that outlives the run: the run has its own
// instead, which goes when the program that made it ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

class TRuntimeFolder {
public:
  TRuntimeFolder()
  {
    const char *named = std::getenv("XDG_RUNTIME_DIR");
    if (named != nullptr && *named != '\0')
      return;
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qiv-runtime-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr)  // made with mode 0700, as Qt wants it
      return;
    folder_ = folder;
    maker_ = ::getpid();
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  // A child of the test that ends through exit() leaves the folder to its parent.
  ~TRuntimeFolder()
  {
    std::error_code ignored;
    if (!folder_.empty() && ::getpid() == maker_)
      std::filesystem::remove_all(folder_, ignored);
  }
  TRuntimeFolder(const TRuntimeFolder &) = delete;
  TRuntimeFolder &operator=(const TRuntimeFolder &) = delete;

private:
  std::string folder_;
  pid_t maker_ = 0;
};

const TRuntimeFolder runtime_folder;

}  // namespace
