#include "qiv/qivaddons/shellhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/folderlock.h"
#include "platform/registry.h"
#include "platform/shellext.h"
#include "qiv/qivaddons/shell_propsheets/propobj.h"
#include "qiv/qivaddons/shellpage.h"
#include "qiv/qtcommon/messagesink.h"
#include "qiv/qtcommon/qtnotes.h"
#include "qiv/qtcommon/qtthreads.h"
#include "testsupport/fixture_folder.h"
#include "testsupport/helperprocess.h"
#include "testsupport/imgfixtures.h"
#include "testsupport/xdisplay.h"

extern char **environ;

namespace qiv::shellhost {
namespace {

using namespace platform;
namespace fs = std::filesystem;

const char COLUMN_CLSID[] = "{D60CA33B-2C5D-4316-AFC3-B91C601B7958}";
const char PAGE_CLSID[] = "{F68A81AA-B338-4D30-A9F4-46E57E616347}";

std::string ReadFile(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path &path, const std::string &bytes)
{
  std::ofstream(path, std::ios::binary) << bytes;
}

// A JPEG made by ImageMagick with an XMP segment naming its creator.
std::string JpegWithCreator(const fs::path &folder, const std::string &creator)
{
  const fs::path made = folder / "made-by-convert.jpg";
  const std::string command = "convert -size 16x16 gradient:red-blue '" + made.string() + "'";
  if (std::system(command.c_str()) != 0)
    return {};
  std::string jpeg = ReadFile(made);
  fs::remove(made);
  const std::string packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:creator><rdf:Seq><rdf:li>" + creator + "</rdf:li></rdf:Seq></dc:creator>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  const std::string body = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + packet;
  const std::size_t length = body.size() + 2;
  const std::string segment = std::string("\xFF\xE1") + static_cast<char>(length >> 8) +
                              static_cast<char>(length & 0xFF) + body;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

class ShellHostTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    std::mt19937_64 random{std::random_device{}()};
    dir_ = fs::temp_directory_path() / ("qivshell" + std::to_string(random()));
    fs::create_directories(dir_ / "files");
    ::setenv("QIV_REGISTRY", (dir_ / "registry").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::unsetenv("QIV_REGISTRY_MACHINE_READONLY");
  }
  void TearDown() override
  {
    ::unsetenv("QIV_REGISTRY");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("QIV_REGISTRY_MACHINE_READONLY");
    fs::remove_all(dir_);
  }

  void RegisterFields(bool doRegister = true)
  {
    TShellHost host;
    std::string message;
    ASSERT_EQ(host.Register(QIVFIELDS_LIBRARY, doRegister, message), S_OK) << message;
  }
  void RegisterPane(bool doRegister = true)
  {
    TShellHost host;
    std::string message;
    ASSERT_EQ(host.Register(QIVPANE_LIBRARY, doRegister, message), S_OK) << message;
  }
  // Runs the host program offscreen, after the shell commands in limits
  // (such as a file size limit); its exit status, what it printed on its
  // standard output, and what it said on its standard error. The limits
  // hold for the host alone: what it prints goes through pipes to files
  // that may grow.
  struct THostRun {
    int status;
    std::string out, err;
  };
  // The environment, as `env` takes it, is offscreen unless given.
  THostRun RunHost(const std::string &arguments, const std::string &limits = "",
                   const std::string &environment = "QT_QPA_PLATFORM=offscreen")
  {
    const fs::path out = dir_ / "host-out.txt", err = dir_ / "host-err.txt", status = dir_ / "host-status.txt";
    // Without a runtime folder Qt makes one in the temporary folder: the
    // test's own, so that none outlives the run.
    const std::string host =
        "exec env " + environment + " TMPDIR=" + Quoted(dir_) + " " + Quoted(QIVSHELLHOST_PROGRAM) + " " + arguments;
    const std::string command = "( ( (" + limits + " " + host + "); echo $? > " + Quoted(status) +
                                " ) 2>&1 1>&3 | cat > " + Quoted(err) + " ) 3>&1 | cat > " + Quoted(out);
    if (std::system(("sh -c " + Quoted(command)).c_str()) != 0)
      return {-1, {}, {}};
    return {std::atoi(ReadFile(status).c_str()), ReadFile(out), ReadFile(err)};
  }
  // Runs the host program offscreen, expecting success; what it printed on
  // its standard output.
  std::string Host(const std::string &arguments)
  {
    const THostRun run = RunHost(arguments);
    EXPECT_EQ(run.status, 0) << arguments << "\n" << ReadFile(dir_ / "host-err.txt");
    return run.out;
  }
  // path quoted for the shell.
  static std::string Quoted(const fs::path &path)
  {
    std::string quoted = "'";
    for (const char c : path.string())
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  std::string Registry() const { return ReadFile(dir_ / "registry"); }
  fs::path Files() const { return dir_ / "files"; }

  TColumnTable List(int threads = 1)
  {
    TShellHost host;
    TColumnTable table;
    std::string message;
    EXPECT_TRUE(ListColumns(host, Files().string(), threads, table, message)) << message;
    EXPECT_EQ(host.LoadedLibraries(), 0u);  // released and unloaded when done
    return table;
  }

  fs::path dir_;
};

TEST_F(ShellHostTest, RegistrationWritesTheKeysAndUnregistrationRemovesThem)
{
  RegisterFields();
  const std::string registry = Registry();
  const std::string clsid = COLUMN_CLSID;
  for (const std::string &expected : std::vector<std::string>{
           "[HKEY_CLASSES_ROOT\\Folder\\shellex]\n",
           "[HKEY_CLASSES_ROOT\\Folder\\shellex\\ColumnHandlers]\n",
           "[HKEY_CLASSES_ROOT\\Folder\\shellex\\ColumnHandlers\\" + clsid + "]\n",
           "[HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "]\n@=\"DescriptionColumn Object\"\n",
           "[HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\InprocServer32]\n@=\"" +
               fs::canonical(QIVFIELDS_LIBRARY).string() + "\"\n\"ThreadingModel\"=\"Apartment\"\n",
           "[HKEY_CLASSES_ROOT\\TypeLib\\{ECFE258D-2BA0-42BC-8601-F8CA99967213}\\1.0]\n",
           "[HKEY_CLASSES_ROOT\\Interface\\{D9ADC602-64F9-4C61-86E1-C631ACFC21B2}]\n@=\"IDescriptionColumn\"\n",
           "Approved]\n\"" + clsid + "\"=\"DescriptionColumn Object\"\n",
       })
    EXPECT_NE(registry.find(expected), std::string::npos) << expected << "\nin\n" << registry;
  EXPECT_EQ(TShellHost().Handlers("Folder", "ColumnHandlers"), std::vector<CLSID>{MakeGUID(clsid)});

  RegisterFields(false);
  const std::string after = Registry();
  EXPECT_EQ(after.find(clsid), std::string::npos) << after;
  EXPECT_NE(after.find("[HKEY_CLASSES_ROOT\\Folder\\shellex\\ColumnHandlers]\n"), std::string::npos);
  EXPECT_TRUE(TShellHost().Handlers("Folder", "ColumnHandlers").empty());
}

TEST_F(ShellHostTest, ARefusedApprovalLeavesTheHandlerUnused)
{
  ::setenv("QIV_REGISTRY_MACHINE_READONLY", "1", 1);
  RegisterFields();  // the approved list cannot be written: passed over silently
  const std::string registry = Registry();
  EXPECT_NE(registry.find(std::string("ColumnHandlers\\") + COLUMN_CLSID), std::string::npos);
  EXPECT_EQ(registry.find("HKEY_LOCAL_MACHINE"), std::string::npos);
  TShellHost host;
  TColumnTable table;
  std::string message;
  EXPECT_FALSE(ListColumns(host, Files().string(), 1, table, message));
  EXPECT_EQ(message, "no column handler is registered and approved");
}

TEST_F(ShellHostTest, ColumnInformationAndRefusedRequests)
{
  RegisterFields();
  TShellHost host;
  IColumnProvider *provider = nullptr;
  ASSERT_EQ(host.CreateInstance(MakeGUID(COLUMN_CLSID), IID_IColumnProvider,
                                reinterpret_cast<void **>(&provider)),
            S_OK);
  const struct {
    DWORD pid;
    std::u16string title, description;
  } expected[] = {
      {13, u"dc:title", u"4DOS Description"},       {1, u"dc:creator", u"QIV Database: creator"},
      {2, u"dc:subject", u"QIV Database: subject"}, {3, u"dc:source", u"QIV Database: source"},
      {4, u"dc:rights", u"QIV Database: rights"},   {5, u"dc:identifier", u"QIV Database: identifier"},
      {6, u"dc:type", u"QIV Database: genre"},      {7, u"dc:date", u"QIV Database: date"},
      {15, u"qiv:source", u"QIV Database: origin"},
  };
  for (DWORD index = 0; index < 9; ++index) {
    SHCOLUMNINFO info;
    ASSERT_EQ(provider->GetColumnInfo(index, &info), S_OK);
    EXPECT_EQ(info.scid.fmtid, MakeGUID(COLUMN_CLSID));
    EXPECT_EQ(info.scid.pid, expected[index].pid);
    EXPECT_EQ(info.vt, VT_BSTR);
    EXPECT_EQ(info.fmt, LVCFMT_LEFT);
    EXPECT_EQ(info.cChars, 32u);
    EXPECT_EQ(info.csFlags, 0x81u);
    EXPECT_EQ(std::u16string(info.wszTitle), expected[index].title);
    EXPECT_EQ(std::u16string(info.wszDescription), expected[index].description);
  }
  SHCOLUMNINFO info;
  EXPECT_EQ(provider->GetColumnInfo(9, &info), S_FALSE);

  WriteFile(Files() / "a.txt", "text");
  WriteFile(Files() / "DESCRIPT.ION", "a.txt Version test\r\n");
  SHCOLUMNDATA item;
  item.wszFile = WideFromUtf8((Files() / "a.txt").string());
  VARIANT value;
  const struct {
    GUID fmtid;
    DWORD pid;
  } refused[] = {{MakeGUID(COLUMN_CLSID), 14}, {MakeGUID(COLUMN_CLSID), 0}, {IID_IUnknown, 13}};
  for (const auto &r : refused) {
    const SHCOLUMNID id{r.fmtid, r.pid};
    EXPECT_EQ(provider->GetItemData(&id, &item, &value), S_FALSE) << r.pid;
    EXPECT_EQ(value.vt, VT_EMPTY);
  }
  const SHCOLUMNID title{MakeGUID(COLUMN_CLSID), 13};
  SHCOLUMNDATA missing;
  missing.wszFile = WideFromUtf8((Files() / "missing.txt").string());
  EXPECT_EQ(provider->GetItemData(&title, &missing, &value), S_FALSE);
  EXPECT_EQ(provider->GetItemData(&title, nullptr, &value), E_POINTER);
  ASSERT_EQ(provider->GetItemData(&title, &item, &value), S_OK);
  EXPECT_EQ(std::u16string(value.bstrVal), u"Version test");
  VariantClear(value);

  IPersist *persist = nullptr;
  ASSERT_EQ(provider->QueryInterface(IID_IPersist, reinterpret_cast<void **>(&persist)), S_OK);
  CLSID clsid;
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, MakeGUID(COLUMN_CLSID));
  persist->Release();

  host.FreeUnusedLibraries();
  EXPECT_EQ(host.LoadedLibraries(), 1u);  // the object still lives
  EXPECT_EQ(provider->Release(), 0u);
  host.FreeUnusedLibraries();
  EXPECT_EQ(host.LoadedLibraries(), 0u);
}

TEST_F(ShellHostTest, ValuesComeFromTheEntryElseFromIdentification)
{
  const std::string jpeg = JpegWithCreator(Files(), "Ana Müller");
  ASSERT_FALSE(jpeg.empty()) << "convert failed";
  WriteFile(Files() / "photo.jpg", jpeg);
  WriteFile(Files() / "titled.jpg", jpeg);  // its entry decides: no creator shown
  WriteFile(Files() / "plain.txt", "nothing to say\n");
  WriteFile(Files() / "DESCRIPT.ION", "titled.jpg   Only a title  \r\n");
  RegisterFields();
  const TColumnTable table = List();
  ASSERT_EQ(table.titles, (std::vector<std::string>{"Name", "dc:title", "dc:creator", "dc:subject",
                                                    "dc:source", "dc:rights", "dc:identifier", "dc:type",
                                                    "dc:date", "qiv:source"}));
  std::map<std::string, std::vector<std::string>> rows;
  for (const std::vector<std::string> &row : table.rows)
    rows[row.at(0)] = std::vector<std::string>(row.begin() + 1, row.end());
  const std::vector<std::string> none(9);
  ASSERT_EQ(rows.size(), 4u);  // DESCRIPT.ION is listed too
  EXPECT_EQ(rows["titled.jpg"], (std::vector<std::string>{"Only a title", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(rows["photo.jpg"].at(1), "Ana Müller");
  EXPECT_EQ(rows["plain.txt"], none);
}

TEST_F(ShellHostTest, FourThreadsGiveWhatOneThreadGives)
{
  const std::string jpeg = JpegWithCreator(Files(), "Worker");
  ASSERT_FALSE(jpeg.empty());
  std::string descriptions;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "f" + std::to_string(i) + (i % 3 == 0 ? ".jpg" : ".txt");
    WriteFile(Files() / name, i % 3 == 0 ? jpeg : "text " + std::to_string(i));
    if (i % 4 == 1)
      descriptions += name + " Title " + std::to_string(i) + "\r\n";
  }
  WriteFile(Files() / "DESCRIPT.ION", descriptions);
  RegisterFields();
  const TColumnTable one = List(1);
  ASSERT_EQ(one.rows.size(), 201u);
  EXPECT_EQ(List(4).rows, one.rows);
  int titled = 0, created = 0;
  for (const std::vector<std::string> &row : one.rows) {
    titled += row[1].starts_with("Title ");
    created += row[2] == "Worker";
  }
  EXPECT_EQ(titled, 50);
  EXPECT_EQ(created, 67 - 16);  // the JPEGs without an entry
}

TEST_F(ShellHostTest, AChangedFileOrEntryIsSeenAtOnce)
{
  RegisterFields();
  TShellHost host;
  IColumnProvider *provider = nullptr;
  ASSERT_EQ(host.CreateInstance(MakeGUID(COLUMN_CLSID), IID_IColumnProvider,
                                reinterpret_cast<void **>(&provider)),
            S_OK);
  const fs::path file = Files() / "item.jpg";
  SHCOLUMNDATA item;
  item.wszFile = WideFromUtf8(file.string());
  auto value = [&](DWORD pid) {
    const SHCOLUMNID id{MakeGUID(COLUMN_CLSID), pid};
    VARIANT v;
    std::u16string text;
    if (provider->GetItemData(&id, &item, &v) == S_OK)
      text = v.bstrVal;
    VariantClear(v);
    return Utf8FromWide(text);
  };
  WriteFile(file, JpegWithCreator(Files(), "First"));
  EXPECT_EQ(value(1), "First");
  WriteFile(file, JpegWithCreator(Files(), "Second one"));
  EXPECT_EQ(value(1), "Second one");
  WriteFile(Files() / "descript.ion", "item.jpg One\r\n");  // found whatever its case
  EXPECT_EQ(value(13), "One");
  EXPECT_EQ(value(1), "");
  WriteFile(Files() / "descript.ion", "item.jpg Two\r\n");
  EXPECT_EQ(value(13), "Two");
  fs::remove(Files() / "descript.ion");
  EXPECT_EQ(value(1), "Second one");
  provider->Release();
}

// One column object of the handler registered last, asked for single values
// as the shell asks for them.
class ColumnValues {
public:
  ColumnValues()
  {
    EXPECT_EQ(host_.CreateInstance(MakeGUID(COLUMN_CLSID), IID_IColumnProvider,
                                   reinterpret_cast<void **>(&provider_)),
              S_OK);
  }
  ~ColumnValues()
  {
    if (provider_)
      provider_->Release();
  }
  // The item's value in the column of property id pid; empty for none.
  std::string operator()(const fs::path &file, DWORD pid)
  {
    SHCOLUMNDATA item;
    item.wszFile = WideFromUtf8(file.string());
    const SHCOLUMNID id{MakeGUID(COLUMN_CLSID), pid};
    VARIANT v;
    std::u16string text;
    if (provider_ && provider_->GetItemData(&id, &item, &v) == S_OK)
      text = v.bstrVal;
    VariantClear(v);
    return Utf8FromWide(text);
  }

private:
  TShellHost host_;
  IColumnProvider *provider_ = nullptr;
};

// An XMP sidecar naming a creator.
std::string SidecarWithCreator(const std::string &creator)
{
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<dc:creator><rdf:Seq><rdf:li>" + creator + "</rdf:li></rdf:Seq></dc:creator>"
         "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
}

// Files last changed long ago, so that what was learnt from them is kept: a
// change that leaves their size and times as they were must still be seen.
TEST_F(ShellHostTest, EveryChangeOfSettledFilesIsSeenByTheNextCall)
{
  RegisterFields();
  ColumnValues value;
  const fs::path file = Files() / "item.jpg", sidecar = Files() / "item.xmp", desc = Files() / "DESCRIPT.ION";
  const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Writes bytes in place of what the file held, then puts its old
  // modification time back (and the folder's).
  auto rewrite = [&](const fs::path &path, const std::string &bytes) {
    WriteFile(path, bytes);
    fs::last_write_time(path, longAgo);
    fs::last_write_time(Files(), longAgo);
  };
  const std::string first = JpegWithCreator(Files(), "First"), other = JpegWithCreator(Files(), "Other");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.size(), other.size());
  rewrite(file, first);
  EXPECT_EQ(value(file, 1), "First");
  EXPECT_EQ(value(file, 1), "First");

  // Same size, same modification time: only the change time tells.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rewrite(file, other);
  EXPECT_EQ(value(file, 1), "Other");

  rewrite(sidecar, SidecarWithCreator("Sidecar"));
  EXPECT_EQ(value(file, 1), "Sidecar");
  rewrite(sidecar, SidecarWithCreator("Sidecat"));
  EXPECT_EQ(value(file, 1), "Sidecat");

  rewrite(desc, "item.jpg One\r\n");
  EXPECT_EQ(value(file, 13), "One");
  EXPECT_EQ(value(file, 1), "");
  rewrite(desc, "item.jpg Two\r\n");
  EXPECT_EQ(value(file, 13), "Two");
  // Replaced whole, as an editor saves it.
  WriteFile(Files() / "DESCRIPT.new", "item.jpg Three\r\n");
  fs::rename(Files() / "DESCRIPT.new", desc);
  EXPECT_EQ(value(file, 13), "Three");
  fs::remove(desc);
  EXPECT_EQ(value(file, 13), "");
  EXPECT_EQ(value(file, 1), "Sidecat");

  fs::remove(file);
  EXPECT_EQ(value(file, 1), "");
  rewrite(desc, "item.jpg Gone\r\n");  // an entry names no item that is not there
  EXPECT_EQ(value(file, 13), "");
}

// A file reached through a symbolic link, or also named in another folder,
// changes without an event in the folder of the name the shell asks for.
TEST_F(ShellHostTest, ChangesMadeThroughAnotherNameAreSeenByTheNextCall)
{
  RegisterFields();
  ColumnValues value;
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string first = JpegWithCreator(Files(), "First"), other = JpegWithCreator(Files(), "Other");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.size(), other.size());
  const struct {
    const char *name;
    void (*link)(const fs::path &target, const fs::path &name);
  } ways[] = {
      {"symbolic.jpg", [](const fs::path &target, const fs::path &name) { fs::create_symlink(target, name); }},
      {"hard.jpg", [](const fs::path &target, const fs::path &name) { fs::create_hard_link(target, name); }},
  };
  for (const auto &way : ways) {
    const fs::path target = elsewhere / way.name, name = Files() / way.name;
    WriteFile(target, first);
    way.link(target, name);
    EXPECT_EQ(value(name, 1), "First") << way.name;
    const auto modified = fs::last_write_time(target);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WriteFile(target, other);  // same size, same modification time
    fs::last_write_time(target, modified);
    EXPECT_EQ(value(name, 1), "Other") << way.name;
  }
}

// The handler loads the database beside its library: a copy of the library
// gets a database of its own.
TEST_F(ShellHostTest, AChangedDatabaseIsUsedByTheNextCall)
{
  const fs::path lib = dir_ / "lib";
  fs::create_directories(lib);
  fs::copy_file(QIVFIELDS_LIBRARY, lib / "qivfields.so");
  const std::string header = "# QIVLENS DB\n";
  const std::string knowsIt =
      header + "0 string IMPM\t[fid=000000000-21-00000IT;mime=audio/x-it;ext=it]Impulse Tracker module\n";
  WriteFile(lib / "magic.db", header);
  {
    TShellHost host;
    std::string message;
    ASSERT_EQ(host.Register((lib / "qivfields.so").string(), true, message), S_OK) << message;
  }
  // Only the database knows the file: without it the sidecar is not shown.
  const fs::path song = Files() / "song.it";
  WriteFile(song, "IMPM" + std::string(60, '\0'));
  WriteFile(Files() / "song.xmp", SidecarWithCreator("Composer"));
  ColumnValues value;
  EXPECT_EQ(value(song, 1), "");

  enum How { Renamed, InPlace, Removed };
  const struct {
    How how;
    std::string database;
    const char *creator;
  } changes[] = {
      {Renamed, knowsIt, "Composer"},
      // Same size and modification time: only the change time tells.
      {InPlace, header + std::string(knowsIt.size() - header.size() - 1, '#') + "\n", ""},
      {Removed, "", ""},
      {InPlace, knowsIt, "Composer"},
  };
  for (const auto &change : changes) {
    switch (change.how) {
    case Renamed:
      WriteFile(lib / "magic.new", change.database);
      fs::rename(lib / "magic.new", lib / "magic.db");
      break;
    case InPlace: {
      std::error_code none;
      const auto modified = fs::last_write_time(lib / "magic.db", none);
      WriteFile(lib / "magic.db", change.database);
      if (!none)
        fs::last_write_time(lib / "magic.db", modified);
      break;
    }
    case Removed:
      fs::remove(lib / "magic.db");
      break;
    }
    EXPECT_EQ(value(song, 1), change.creator) << &change - changes;
  }
}

TEST_F(ShellHostTest, TheProgramRegistersAndPrintsTheColumns)
{
  WriteFile(Files() / "a b.txt", "x");
  WriteFile(Files() / "DESCRIPT.ION", "\"a b.txt\" Größe\r\n");
  const std::string out = (dir_ / "out.txt").string();
  ASSERT_EQ(std::system((std::string("'") + QIVSHELLHOST_PROGRAM + "' register '" + QIVFIELDS_LIBRARY + "'").c_str()), 0);
  ASSERT_EQ(std::system((std::string("'") + QIVSHELLHOST_PROGRAM + "' columns --threads 2 '" + Files().string() +
                         "' > '" + out + "'").c_str()),
            0);
  EXPECT_EQ(ReadFile(out),
            "Name\tdc:title\tdc:creator\tdc:subject\tdc:source\tdc:rights\tdc:identifier\tdc:type\tdc:date\tqiv:source\n"
            "a b.txt\tGröße\t\t\t\t\t\t\t\t\n"
            "DESCRIPT.ION\t\t\t\t\t\t\t\t\t\n");
  EXPECT_NE(std::system((std::string("'") + QIVSHELLHOST_PROGRAM + "' register /no/such/library.so 2>/dev/null").c_str()), 0);
}

// Asked for, the usage goes to the standard output and the command succeeds;
// a command line the host does not take gets the same usage on the standard
// error and fails as a usage error, having done nothing.
TEST_F(ShellHostTest, TheUsageIsPrintedWhenAskedForAndSaidOnAUsageError)
{
  const THostRun help = RunHost("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("usage: qivshellhost register <library>\n")) << help.out;
  EXPECT_NE(help.out.find("\nThe page of several items shows empty fields and writes nothing: what is typed there is "
                          "dropped.\n"),
            std::string::npos)
      << help.out;
  // Each line of the text is whole: it ends a sentence.
  const std::size_t lines = help.out.find("\n--set, --print");
  ASSERT_NE(lines, std::string::npos) << help.out;
  const std::string text = help.out.substr(lines);
  for (std::size_t end = 0, start = 1; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_EQ(text[end - 1], '.') << text.substr(start, end - start);
  WriteFile(Files() / "a.txt", "a");
  for (const std::string &arguments : std::vector<std::string>{
           "", "frobnicate", "--help page", "--usage", "page", "page " + Quoted(Files() / "a.txt") + " --frobnicate",
           "page " + Quoted(Files() / "a.txt") + " -display", "columns --threads 0 " + Quoted(Files())}) {
    const THostRun run = RunHost(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_EQ(run.out, "") << arguments;
    EXPECT_EQ(run.err, help.out) << arguments;
  }
  EXPECT_FALSE(fs::exists(Files() / "DESCRIPT.ION"));
}

TEST_F(ShellHostTest, TheInstalledHostDrivesTheInstalledExtensions)
{
  const fs::path prefix = dir_ / "prefix";
  ASSERT_EQ(std::system((std::string("'") + QIV_CMAKE_COMMAND + "' --install '" + QIV_BUILD_DIR + "' --prefix " +
                         Quoted(prefix) + " --component shell > /dev/null").c_str()),
            0);
  const fs::path host = prefix / "bin" / "qivshellhost", extensions = prefix / QIV_EXTENSION_DIR;
  ASSERT_TRUE(fs::exists(extensions / "magic.db"));
  for (const char *library : {"qivfields.so", "qivpane.so"})
    ASSERT_EQ(std::system((Quoted(host) + " register " + Quoted(extensions / library)).c_str()), 0) << library;
  EXPECT_NE(Registry().find(fs::canonical(extensions / "qivfields.so").string()), std::string::npos);
  EXPECT_NE(Registry().find(fs::canonical(extensions / "qivpane.so").string()), std::string::npos);

  // The installed column handler identifies through the installed magic.db.
  WriteFile(Files() / "page.htm", "<html><head><title>Installed</title></head><body></body></html>");
  const std::string out = (dir_ / "out.txt").string();
  ASSERT_EQ(std::system((Quoted(host) + " columns " + Quoted(Files()) + " > '" + out + "'").c_str()), 0);
  EXPECT_NE(ReadFile(out).find("page.htm\tInstalled\t"), std::string::npos) << ReadFile(out);
}

TEST(ShellExtensionLibrary, ExportsOnlyItsFourEntryPoints)
{
  for (const std::string library : {QIVFIELDS_LIBRARY, QIVPANE_LIBRARY}) {
    const fs::path out = fs::temp_directory_path() / ("qivnm" + std::to_string(std::random_device{}()));
    ASSERT_EQ(std::system(("nm -D --defined-only '" + library + "' > '" + out.string() + "'").c_str()), 0);
    std::istringstream lines(ReadFile(out));
    fs::remove(out);
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);)
      names.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                            "DllUnregisterServer"}))
        << library;
  }
}

// ---- The property page ----

TEST_F(ShellHostTest, PageRegistrationWritesTheHandlerKeysForFilesAndFolders)
{
  RegisterPane();
  const std::string registry = Registry();
  const std::string clsid = PAGE_CLSID;
  for (const std::string &expected : std::vector<std::string>{
           "[HKEY_CLASSES_ROOT\\*\\shellex\\PropertySheetHandlers\\" + clsid + "]\n",
           "[HKEY_CLASSES_ROOT\\Directory\\shellex\\PropertySheetHandlers\\" + clsid + "]\n",
           "[HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "]\n@=\"DescriptionPropertySheet Object\"\n",
           "[HKEY_CLASSES_ROOT\\TypeLib\\{EC4C513C-49DF-47F6-802E-194983685035}\\1.0]\n@=\"qivpanelib Library\"\n",
           "\"" + clsid + "\"=\"DescriptionPropertySheet Object\"\n",
       })
    EXPECT_NE(registry.find(expected), std::string::npos) << expected << "\nin\n" << registry;
  EXPECT_EQ(TShellHost().Handlers("Directory", "PropertySheetHandlers"), std::vector<CLSID>{MakeGUID(clsid)});
  RegisterPane(false);
  EXPECT_EQ(Registry().find(clsid), std::string::npos);
  EXPECT_NE(Registry().find("[HKEY_CLASSES_ROOT\\*\\shellex\\PropertySheetHandlers]\n"), std::string::npos);
}

TEST_F(ShellHostTest, ThePageAppliesATitleAndRefreshesTheFolder)
{
  RegisterPane();
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  const std::string out = Host("page " + Quoted(file) + " --set '101=Annual report' --set '103=ISBN 978-Ω' --ok");
  EXPECT_EQ(out, "notify updatedir " + Files().string() + "\n");
  const std::string desc = ReadFile(Files() / "DESCRIPT.ION");
  EXPECT_NE(desc.find("report.txt Annual report"), std::string::npos) << desc;
  EXPECT_NE(desc.find("ISBN 978-Ω"), std::string::npos) << desc;

  // Shown again; confirming without a change rewrites the same entry and
  // refreshes nothing.
  EXPECT_EQ(Host("page " + Quoted(file) + " --print --ok"),
            "101=Annual report\n102=\n103=ISBN 978-Ω\n105=\n106=\n");
  EXPECT_EQ(ReadFile(Files() / "DESCRIPT.ION"), desc);
}

// A script needs no display: without one the host runs offscreen. A name
// that names nothing is said, and the command fails without doing anything.
TEST_F(ShellHostTest, ScriptsRunWithoutADisplayAndMissingNamesAreSaid)
{
  RegisterPane();
  RegisterFields();
  const std::string noDisplay = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  THostRun run = RunHost("page " + Quoted(file) + " --set 101=Title --ok", "", noDisplay);
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string desc = ReadFile(Files() / "DESCRIPT.ION");
  EXPECT_NE(desc.find("report.txt Title"), std::string::npos) << desc;
  run = RunHost("page " + Quoted(file) + " --print", "", noDisplay);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "101=Title\n102=\n103=\n105=\n106=\n");
  run = RunHost("columns " + Quoted(Files()), "", noDisplay);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nreport.txt\tTitle\t"), std::string::npos) << run.out;

  const fs::path missing = Files() / "no such file";
  const std::string name = Quoted(missing);
  for (const std::string &arguments :
       {"columns " + name, "page " + name + " --print", "page " + name + " --set 101=Other --ok",
        "page " + Quoted(file) + " " + name + " --set 101=Other --ok", "columns " + Quoted(file / "below")}) {
    run = RunHost(arguments, "", noDisplay);
    EXPECT_EQ(run.status, 1) << arguments;
    EXPECT_EQ(run.out, "") << arguments;
    const std::string said = arguments.ends_with("below'") ? (file / "below").string() : missing.string();
    EXPECT_EQ(run.err, "qivshellhost: " + said + " does not exist.\n") << arguments;
  }
  EXPECT_EQ(ReadFile(Files() / "DESCRIPT.ION"), desc);
}

TEST_F(ShellHostTest, AFolderNamedWithATrailingSlashIsItsParentsEntry)
{
  RegisterPane();
  fs::create_directory(Files() / "sub");
  EXPECT_EQ(Host("page " + Quoted(Files() / "sub/") + " --set 101=Folder --apply"),
            "notify updatedir " + Files().string() + "\n");
  EXPECT_NE(ReadFile(Files() / "DESCRIPT.ION").find("sub Folder"), std::string::npos);
  EXPECT_FALSE(fs::exists(Files() / "sub" / "DESCRIPT.ION"));
}

TEST_F(ShellHostTest, TwoSelectedFilesShowEmptyFieldsAndWriteNothing)
{
  RegisterPane();
  WriteFile(Files() / "a.txt", "a");
  WriteFile(Files() / "b.txt", "b");
  WriteFile(Files() / "DESCRIPT.ION", "a.txt Title of a\r\n");
  const std::string both = Quoted(Files() / "a.txt") + " " + Quoted(Files() / "b.txt");
  EXPECT_EQ(Host("page " + both + " --print --cancel"), "101=\n102=\n103=\n105=\n106=\n");
  EXPECT_EQ(Host("page " + both + " --set 101=Both --ok"), "");
  EXPECT_EQ(ReadFile(Files() / "DESCRIPT.ION"), "a.txt Title of a\r\n");
}

TEST_F(ShellHostTest, AnItemWithoutEntryIsOfferedWhatIdentificationFinds)
{
  RegisterPane();
  const std::string jpeg = JpegWithCreator(Files(), "Ana Müller");
  ASSERT_FALSE(jpeg.empty());
  WriteFile(Files() / "photo.jpg", jpeg);
  const std::string out = Host("page " + Quoted(Files() / "photo.jpg") + " --print --ok");
  EXPECT_NE(out.find("102=Ana Müller\n"), std::string::npos) << out;
  EXPECT_NE(out.find("notify updatedir " + Files().string()), std::string::npos) << out;
  EXPECT_NE(ReadFile(Files() / "DESCRIPT.ION").find("Ana Müller"), std::string::npos);
}

TEST_F(ShellHostTest, ThePageAsItLooks)
{
  RegisterPane();
  WriteFile(Files() / "song.mp3", "not really");
  WriteFile(Files() / "DESCRIPT.ION", "song.mp3 Evening song\r\n");
  fs::create_directories(QIV_SCREENSHOT_DIR);
  const std::string png = std::string(QIV_SCREENSHOT_DIR) + "/qivpane-description-info.png";
  Host("page " + Quoted(Files() / "song.mp3") +
       " --set '102=Jane Doe' --set '105=Field recording' --set '106=Recorded at dusk.' --screenshot '" + png +
       "' --cancel");
  EXPECT_GT(fs::file_size(png), 1000u);
  EXPECT_EQ(ReadFile(Files() / "DESCRIPT.ION"), "song.mp3 Evening song\r\n");  // cancelled
}

// Writes that cannot happen whoever runs them, root included: a folder
// where the store's file should be, or no file may grow past 0 bytes (the
// signal that would end the program is ignored, so the write fails).
struct TUnwritable {
  const char *what;
  void (*prepare)(const fs::path &folder);
  const char *limits;
  const char *why;  // the reason said after the message, where the system tells one
};
const TUnwritable Unwritable[] = {
    {"a folder named DESCRIPT.ION", [](const fs::path &folder) { fs::create_directory(folder / "DESCRIPT.ION"); }, "",
     ""},
    {"no file may grow", [](const fs::path &folder) { WriteFile(folder / "DESCRIPT.ION", "report.txt Old\r\n"); },
     "trap '' XFSZ; ulimit -f 0;", " The file would be larger than the file-size limit allows."},
};

TEST_F(ShellHostTest, AStoreThatCannotBeWrittenIsSaidAndFailsTheHost)
{
  RegisterPane();
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  for (const TUnwritable &way : Unwritable) {
    way.prepare(Files());
    const std::string before = fs::is_regular_file(Files() / "DESCRIPT.ION") ? ReadFile(Files() / "DESCRIPT.ION") : "";
    const THostRun run = RunHost("page " + Quoted(file) + " --set '101=New title' --ok", way.limits);
    EXPECT_EQ(run.status, 1) << way.what;
    EXPECT_EQ(run.err, "qivshellhost: Error writing the QIV metadata of \"" + file.string() +
                           "\". Nothing was saved there." + way.why + "\n")
        << way.what;
    EXPECT_EQ(run.out, "") << way.what;  // nothing to refresh
    if (fs::is_regular_file(Files() / "DESCRIPT.ION")) {
      EXPECT_EQ(ReadFile(Files() / "DESCRIPT.ION"), before) << way.what;
    }
    fs::remove_all(Files() / "DESCRIPT.ION");
  }
}

// A folder the user may not write: the page says so after its message, and
// the description file stays as it was.
TEST_F(ShellHostTest, AFolderThatMayNotBeWrittenIsSaidWithWhy)
{
  if (::geteuid() == 0)
    GTEST_SKIP() << "permission bits of a folder do not stop root";
  RegisterPane();
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  WriteFile(Files() / "DESCRIPT.ION", "report.txt Old\r\n");
  fs::permissions(Files(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const THostRun run = RunHost("page " + Quoted(file) + " --set '101=New' --ok");
  fs::permissions(Files(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qivshellhost: Error writing the QIV metadata of \"" + file.string() +
                         "\". Nothing was saved there. Writing there is not permitted.\n");
  EXPECT_EQ(ReadFile(Files() / "DESCRIPT.ION"), "report.txt Old\r\n");
  EXPECT_EQ(fixture::FolderNames(Files().string()), (std::vector<std::string>{"DESCRIPT.ION", "report.txt"}));
}

// A value the store refuses is said with the Properties dialog's text and
// keeps the field as it was; the other fields are written, and the host
// fails.
TEST_F(ShellHostTest, AValueTheStoreRefusesIsSaidAndTheOthersAreWritten)
{
  RegisterPane();
  const fs::path file = Files() / "scan.txt";
  WriteFile(file, "some text");
  Host("page " + Quoted(file) + " --set '101=Old title' --set '105=http://example.org/album' --ok");
  const THostRun run =
      RunHost("page " + Quoted(file) + " --set 101=Holiday --set 102=Ann --set '105=Scanned from album' --ok");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qivshellhost: Invalid Origin field, should be a valid URI. Field is ignored.\n");
  EXPECT_EQ(run.out, "notify updatedir " + Files().string() + "\n");
  EXPECT_EQ(Host("page " + Quoted(file) + " --print --cancel"),
            "101=Holiday\n102=Ann\n103=\n105=http://example.org/album\n106=\n");

  // The refused value alone: nothing changes, so nothing is refreshed.
  const std::string desc = ReadFile(Files() / "DESCRIPT.ION");
  const THostRun alone = RunHost("page " + Quoted(file) + " --set '105=Scanned again' --ok");
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err, run.err);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(ReadFile(Files() / "DESCRIPT.ION"), desc);
}

// A photograph without an entry whose XMP title another program stored
// with a vertical tab: the page offers that title, and confirming a new
// creator is refused with the reason naming the character and the title.
// No entry is made, and the photograph keeps its bytes.
TEST_F(ShellHostTest, AnOfferedValueXMLCannotCarryIsSaidWithWhy)
{
  RegisterPane();
  const fs::path file = Files() / "titled.jpg";
  const std::string photo = imgfixtures::PhotoTitled("Old\vtitle");
  WriteFile(file, photo);
  const THostRun run = RunHost("page " + Quoted(file) + " --set 102=Carl --ok");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qivshellhost: Error writing the QIV metadata of \"" + file.string() +
                         "\". Nothing was saved there. The title holds the character U+000B, which XML metadata "
                         "cannot carry.\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(file), photo);
  EXPECT_EQ(fixture::FolderNames(Files().string()), std::vector<std::string>{"titled.jpg"});
}

// Without a display the window form cannot show its window: it says so, and
// what runs without one, and ends with its own failure (no abort, no core),
// having touched nothing.
TEST_F(ShellHostTest, TheWindowFormWithoutADisplaySaysSo)
{
  RegisterPane();
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  const fixture::TXDisplay gone(fixture::TXServer::None);  // a display whose server is not there
  ASSERT_TRUE(gone.Valid());
  for (const std::string &environment : std::vector<std::string>{
           "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM",
           "-u QT_QPA_PLATFORM DISPLAY= WAYLAND_DISPLAY=", "-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb",
           "-u DISPLAY -u WAYLAND_DISPLAY 'QT_QPA_PLATFORM=wayland;xcb'",
           "-u WAYLAND_DISPLAY DISPLAY=:0 QT_QPA_PLATFORM=wayland",
           "-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=" + gone.Name(),
           "-u WAYLAND_DISPLAY DISPLAY=" + gone.Name() + " QT_QPA_PLATFORM=xcb"}) {
    const THostRun run = RunHost("page " + Quoted(file), "", environment);
    EXPECT_EQ(run.status, 1) << environment;
    EXPECT_EQ(run.err, "qivshellhost: the page's window needs a display, and there is none; run it under xvfb-run "
                       "-a, or script the page with --print, --set and --ok, which need no display.\n")
        << environment;
    EXPECT_EQ(run.out, "") << environment;
  }
  EXPECT_FALSE(fs::exists(Files() / "DESCRIPT.ION"));
}

// The window form says why no window can open, as the window programs do:
// a Wayland display without Qt's Wayland platform, and an X server that
// refuses the connection or never answers. A script goes on offscreen.
TEST_F(ShellHostTest, TheWindowFormSaysWhyNoWindowOpensAndAScriptGoesOn)
{
  RegisterPane();
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  const fixture::TXDisplay gone(fixture::TXServer::None), refusing(fixture::TXServer::Refuses),
      silent(fixture::TXServer::Silent);
  ASSERT_TRUE(gone.Valid() && refusing.Valid() && silent.Valid());
  // A runtime folder as a session has one, without a compositor's socket.
  fs::create_directory(dir_ / "runtime");
  fs::permissions(dir_ / "runtime", fs::perms::owner_all);
  const std::string unset = "-u QT_QPA_PLATFORM -u XDG_SESSION_TYPE ",
                    runtime = " XDG_RUNTIME_DIR=" + Quoted(dir_ / "runtime");
  const struct {
    std::string environment, why;
  } settings[] = {
      {"-u DISPLAY WAYLAND_DISPLAY=wayland-0", "there is none"},
      {"DISPLAY=" + gone.Name() + " WAYLAND_DISPLAY=wayland-0", "there is none"},
      {"-u WAYLAND_DISPLAY DISPLAY=" + refusing.Name(),
       "the X server of " + refusing.Name() + " refused the connection (" + fixture::TXDisplay::REFUSAL + ")"},
      {"-u WAYLAND_DISPLAY DISPLAY=" + silent.Name(), "the X server of " + silent.Name() + " did not answer"},
  };
  for (const auto &s : settings) {
    const std::string environment = unset + s.environment + runtime;
    const THostRun run = RunHost("page " + Quoted(file), "", environment);
    EXPECT_EQ(run.status, 1) << environment;
    EXPECT_EQ(run.err, "qivshellhost: the page's window needs a display, and " + s.why +
                           "; run it under xvfb-run -a, or script the page with --print, --set and --ok, which "
                           "need no display.\n")
        << environment;
    EXPECT_EQ(run.out, "") << environment;
    const THostRun script = RunHost("page " + Quoted(file) + " --print --cancel", "", environment);
    EXPECT_EQ(script.status, 0) << environment;
    EXPECT_EQ(script.err, "") << environment;
    EXPECT_EQ(script.out, "101=\n102=\n103=\n105=\n106=\n") << environment;
  }
  EXPECT_FALSE(fs::exists(Files() / "DESCRIPT.ION"));
}

// The page takes Qt's -display as the window programs do, over DISPLAY:
// the window form says why the display it names cannot show it, a script
// goes on offscreen, and a script on a platform asked for that cannot
// start says so instead of waiting for a server that never answers.
TEST_F(ShellHostTest, ThePageTakesTheDisplayArgument)
{
  RegisterPane();
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  const fixture::TXDisplay x(fixture::TXServer::Welcomes), refusing(fixture::TXServer::Refuses),
      silent(fixture::TXServer::Silent);
  ASSERT_TRUE(x.Valid() && refusing.Valid() && silent.Valid());
  const std::string environment = "-u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=" + x.Name();
  const std::string why =
      "the X server of " + refusing.Name() + " refused the connection (" + fixture::TXDisplay::REFUSAL + ")";
  const THostRun window = RunHost("page " + Quoted(file) + " -display " + refusing.Name(), "", environment);
  EXPECT_EQ(window.status, 1);
  EXPECT_EQ(window.err, "qivshellhost: the page's window needs a display, and " + why +
                            "; run it under xvfb-run -a, or script the page with --print, --set and --ok, which need "
                            "no display.\n");
  const THostRun script =
      RunHost("page " + Quoted(file) + " --print --cancel --display " + silent.Name(), "", environment);
  EXPECT_EQ(script.status, 0) << script.err;
  EXPECT_EQ(script.out, "101=\n102=\n103=\n105=\n106=\n");
  const THostRun asked = RunHost("page " + Quoted(file) + " --print --cancel -display " + silent.Name(), "",
                                 "-u WAYLAND_DISPLAY QT_QPA_PLATFORM='xcb;offscreen' DISPLAY=" + x.Name());
  EXPECT_EQ(asked.status, 1);
  EXPECT_EQ(asked.err, "qivshellhost: the page needs a display for the platforms QT_QPA_PLATFORM names, and the X "
                       "server of " +
                           silent.Name() + " did not answer.\n");
  EXPECT_EQ(asked.out, "");
  EXPECT_FALSE(fs::exists(Files() / "DESCRIPT.ION"));
}

// A picture that cannot be saved (its folder missing, a folder where no
// file can be made, a name that names no image format) is said, with why,
// and fails the command, having written nothing there; the rest of the
// script is done as asked.
TEST_F(ShellHostTest, APictureThatCannotBeSavedIsSaidAndFailsTheCommand)
{
  RegisterPane();
  const fs::path file = Files() / "report.txt", notes = Files() / "notes.txt";
  WriteFile(file, "some text");
  WriteFile(notes, "my notes");
  for (const fs::path &picture : {dir_ / "no such folder" / "page.png", fs::path("/proc/page.png"), notes,
                                  Files() / "page", Files() / "page.qivnoformat"}) {
    const THostRun run = RunHost("page " + Quoted(file) + " --screenshot " + Quoted(picture) + " --print --cancel");
    EXPECT_EQ(run.status, 1) << picture;
    const std::string said = "qivshellhost: the picture could not be saved as " + picture.string() + ": ";
    EXPECT_TRUE(run.err.starts_with(said) && run.err.ends_with(".\n") &&
                std::count(run.err.begin(), run.err.end(), '\n') == 1)
        << run.err;
    EXPECT_EQ(run.out, "101=\n102=\n103=\n105=\n106=\n") << picture;
    if (picture != notes) {
      EXPECT_FALSE(fs::exists(picture)) << picture;
    }
  }
  EXPECT_EQ(ReadFile(notes), "my notes");
  std::vector<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(Files()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "report.txt"}));
  EXPECT_FALSE(fs::exists(dir_ / "no such folder"));

  const fs::path saved = Files() / "page.png";
  const THostRun run = RunHost("page " + Quoted(file) + " --screenshot " + Quoted(saved) + " --cancel");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(saved).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The columns are a folder's: a file named instead is said, as a usage
// error, having listed nothing.
TEST_F(ShellHostTest, ColumnsOfAFileAreAUsageError)
{
  RegisterFields();
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  const THostRun run = RunHost("columns " + Quoted(file));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "qivshellhost: " + file.string() + " is not a folder; columns takes a folder.\n");
  EXPECT_EQ(run.out, "");
}

// A script's standard error holds the host's own messages alone: with a
// platform asked for or without a display (none named, or one whose server
// is not there), in a session without a runtime folder too.
TEST_F(ShellHostTest, ScriptsSayNothingButTheirOwnMessages)
{
  RegisterPane();
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  const std::string png = Quoted(dir_ / "page.png");
  const fixture::TXDisplay gone(fixture::TXServer::None);
  ASSERT_TRUE(gone.Valid());
  for (const std::string &environment : std::vector<std::string>{
           "QT_QPA_PLATFORM=offscreen", "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR",
           "-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR DISPLAY=" + gone.Name()})
    for (const std::string &script :
         std::vector<std::string>{"--set 101=Title --ok", "--print --cancel", "--set 102=Ann --apply",
                                  "--screenshot " + png + " --cancel"}) {
      const THostRun run = RunHost("page " + Quoted(file) + " " + script, "", environment);
      EXPECT_EQ(run.status, 0) << environment << " " << script;
      EXPECT_EQ(run.err, "") << environment << " " << script;
    }
}

// Many scripted pages side by side, as the tests run: each ends with its
// fields printed and nothing said. Painting a page starts threads of Qt's
// pool, which may still be leaving as the host ends.
TEST_F(ShellHostTest, ScriptedPagesSideBySideEachEndWithTheirOutput)
{
  RegisterPane();
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  constexpr int RUNS = 48, AT_ONCE = 16;
  std::vector<std::string> environment;
  for (char **e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("QT_QPA_PLATFORM="))
      environment.emplace_back(*e);
  environment.emplace_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char *> envp;
  for (std::string &e : environment)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = QIVSHELLHOST_PROGRAM, page = "page", item = file.string(), print = "--print";
  char *argv[] = {program.data(), page.data(), item.data(), print.data(), nullptr};
  auto out = [&](int run) { return dir_ / ("out" + std::to_string(run)); };
  auto err = [&](int run) { return dir_ / ("err" + std::to_string(run)); };

  std::vector<int> statuses(RUNS, -1);
  std::deque<std::pair<int, pid_t>> running;
  auto collect = [&] {
    const auto [run, pid] = running.front();
    running.pop_front();
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
      statuses[run] = WEXITSTATUS(status);
  };
  for (int run = 0; run < RUNS; ++run) {
    if (running.size() == AT_ONCE)
      collect();
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(::posix_spawn_file_actions_init(&actions), 0);
    const std::string outName = out(run).string(), errName = err(run).string();
    pid_t pid = -1;
    const bool failed =
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outName.c_str(), O_WRONLY | O_CREAT, 0600) ||
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errName.c_str(), O_WRONLY | O_CREAT, 0600) ||
        ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (!failed)
      running.emplace_back(run, pid);
  }
  while (!running.empty())
    collect();
  for (int run = 0; run < RUNS; ++run) {
    EXPECT_EQ(statuses[run], 0) << run;
    EXPECT_EQ(ReadFile(out(run)), "101=\n102=\n103=\n105=\n106=\n") << run;
    EXPECT_EQ(ReadFile(err(run)), "") << run;
  }
}

// Output that cannot be written fails the command, and is said.
TEST_F(ShellHostTest, OutputThatCannotBeWrittenFailsTheCommand)
{
  RegisterPane();
  RegisterFields();
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  for (const std::string &arguments : {"page " + Quoted(file) + " --print", "columns " + Quoted(Files())}) {
    const THostRun run = RunHost(arguments + " >/dev/full");
    EXPECT_EQ(run.status, 1) << arguments;
    EXPECT_EQ(run.err, "qivshellhost: the output could not be written: No space left on device\n") << arguments;
  }
}

TEST_F(ShellHostTest, AnEmptiedFieldIsCleared)
{
  RegisterPane();
  const fs::path file = Files() / "song.ogg";
  WriteFile(file, "not really");
  Host("page " + Quoted(file) + " --set '101=Evening song' --set '102=Jane Doe' --set '106=At dusk.' --ok");
  ASSERT_EQ(Host("page " + Quoted(file) + " --print --cancel"),
            "101=Evening song\n102=Jane Doe\n103=\n105=\n106=At dusk.\n");

  EXPECT_EQ(Host("page " + Quoted(file) + " --set 102= --ok"), "notify updatedir " + Files().string() + "\n");
  EXPECT_EQ(Host("page " + Quoted(file) + " --print --cancel"), "101=Evening song\n102=\n103=\n105=\n106=At dusk.\n");
  EXPECT_EQ(ReadFile(Files() / "DESCRIPT.ION").find("Jane Doe"), std::string::npos);

  // The title goes from the packet and from the plain description alike.
  Host("page " + Quoted(file) + " --set 101= --ok");
  EXPECT_EQ(Host("page " + Quoted(file) + " --print --cancel"), "101=\n102=\n103=\n105=\n106=At dusk.\n");
  const std::string desc = ReadFile(Files() / "DESCRIPT.ION");
  EXPECT_EQ(desc.find("Evening"), std::string::npos) << desc;
  EXPECT_NE(desc.find("At dusk."), std::string::npos) << desc;
}

TEST_F(ShellHostTest, EachEditTakesWhatItsFieldStores)
{
  RegisterPane();
  const fs::path file = Files() / "notes.txt";
  WriteFile(file, "x");
  auto repeat = [](const std::string &unit, std::size_t bytes) {
    std::string text;
    while (text.size() + unit.size() <= bytes)
      text += unit;
    return text;
  };
  const struct {
    int id;
    std::string typed, kept;
  } cases[] = {
      {106, repeat("a", 256), repeat("a", 255)},   // one byte more than the summary takes
      {106, repeat("ü", 1000), repeat("ü", 255)},  // 127 whole characters
      {106, repeat("€", 3500), repeat("€", 255)},  // 85 of them
      {101, repeat("Ω", 300), repeat("Ω", 255)},   // the title
      {103, repeat("x", 65), repeat("x", 64)},     // the identifier takes less
      {106, repeat("€", 255), repeat("€", 255)},   // fits: nothing said
  };
  for (const auto &c : cases) {
    WriteFile(Files() / "DESCRIPT.ION", "notes.txt Old title\r\n");
    const std::string id = std::to_string(c.id);
    const THostRun run = RunHost("page " + Quoted(file) + " --set " + Quoted(id + "=" + c.typed) + " --ok");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.kept == c.typed ? std::string()
                                         : "qivshellhost: the text for " + id + " was cut to " +
                                               std::to_string(c.kept.size()) + " bytes, as much as its field stores\n");
    const std::string shown = Host("page " + Quoted(file) + " --print --cancel");
    EXPECT_NE(shown.find(id + "=" + c.kept + "\n"), std::string::npos) << id << " " << c.typed.size() << "\n" << shown;
  }
}

// An edit of a field the page does not have is a mistake in the command:
// nothing of the command is written, not even its other edits, and the
// fields there are are named.
TEST_F(ShellHostTest, AnEditOfAFieldThePageDoesNotHaveWritesNothing)
{
  RegisterPane();
  const fs::path file = Files() / "notes.txt";
  WriteFile(file, "x");
  for (const std::string id : {"104", "title", "", "1010"}) {
    const THostRun run = RunHost("page " + Quoted(file) + " --set 101=Title --set " + Quoted(id + "=zzz") + " --ok");
    EXPECT_EQ(run.status, 2) << id;
    EXPECT_EQ(run.err, "qivshellhost: the page has no field \"" + id +
                           "\"; --set takes the fields 101, 102, 103, 105 and 106.\n");
    EXPECT_EQ(run.out, "") << id;
    EXPECT_FALSE(fs::exists(Files() / "DESCRIPT.ION")) << id;
  }
}

TEST_F(ShellHostTest, ANameWithALineBreakIsRefused)
{
  RegisterPane();
  const fs::path file = Files() / "two\nlines.txt";
  WriteFile(file, "x");
  const THostRun run = RunHost("page " + Quoted(file) + " --set 101=Title --ok");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qivshellhost: The name of \"" + file.string() + "\" cannot be stored in the description file.\n");
  EXPECT_FALSE(fs::exists(Files() / "DESCRIPT.ION"));
}

// Names are bytes: one that is no UTF-8 (as a name from another system), or
// that holds a line break, a tab or a backslash, is read by the columns as
// the page reads it, and printed on one line of its own, escaped.
TEST_F(ShellHostTest, ColumnsReadEveryNameAsThePageDoesAndPrintOneLineEach)
{
  RegisterFields();
  RegisterPane();
  const struct {
    std::string name, printed;
  } cases[] = {
      {"bad\xFF\xFEname.jpg", "bad\xFF\xFEname.jpg"},
      {"two\nlines.jpg", "two\\nlines.jpg"},
      {"back\\slash\tand\rreturn.jpg", "back\\\\slash\\tand\\rreturn.jpg"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string jpeg = JpegWithCreator(Files(), "Creator " + std::to_string(i));
    ASSERT_FALSE(jpeg.empty());
    WriteFile(Files() / cases[i].name, jpeg);
  }
  std::vector<std::string> lines;
  std::istringstream out(Host("columns " + Quoted(Files())));
  for (std::string line; std::getline(out, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 1 + std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string &l) { return l.starts_with(cases[i].printed + "\t"); });
    ASSERT_NE(line, lines.end());
    std::vector<std::string> fields;
    std::istringstream split(*line);
    for (std::string field; std::getline(split, field, '\t');)
      fields.push_back(field);
    fields.resize(10);  // a line ending in empty fields
    EXPECT_EQ(std::count(line->begin(), line->end(), '\t'), 9);
    EXPECT_EQ(fields[2], "Creator " + std::to_string(i));
    const std::string page = Host("page " + Quoted(Files() / cases[i].name) + " --print --cancel");
    EXPECT_EQ(page.rfind("101=" + fields[1] + "\n102=" + fields[2] + "\n", 0), 0u) << page;
  }
}

// The registry as people and other programs leave it: lines ending in CR LF,
// comments, the file reached through a link.
TEST_F(ShellHostTest, RegisteringKeepsWhatTheRegistryFileHolds)
{
  RegisterFields();
  std::string crlf = "; the shell's registry\r\n";
  for (const char c : Registry())
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  crlf.insert(crlf.find("]\r\n") + 3, "# kept with its key\r\n");
  fs::create_directories(dir_ / "shared");
  WriteFile(dir_ / "shared" / "registry", crlf);
  fs::remove(dir_ / "registry");
  fs::create_symlink(dir_ / "shared" / "registry", dir_ / "registry");

  EXPECT_EQ(RunHost(std::string("register ") + QIVPANE_LIBRARY).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "registry"));
  const std::string written = ReadFile(dir_ / "shared" / "registry");
  EXPECT_EQ(written.rfind("; the shell's registry\n", 0), 0u) << written;
  EXPECT_NE(written.find("]\n# kept with its key\n"), std::string::npos) << written;
  EXPECT_NE(written.find(COLUMN_CLSID), std::string::npos);
  EXPECT_NE(written.find(PAGE_CLSID), std::string::npos);

  // The shell finds both handlers.
  WriteFile(Files() / "a.txt", "x");
  WriteFile(Files() / "DESCRIPT.ION", "a.txt A title\r\n");
  EXPECT_NE(Host("columns " + Quoted(Files())).find("a.txt\tA title\t"), std::string::npos);
  EXPECT_EQ(Host("page " + Quoted(Files() / "a.txt") + " --print --cancel"), "101=A title\n102=\n103=\n105=\n106=\n");
}

TEST_F(ShellHostTest, ARegistryThatCannotBeWrittenFailsTheCommand)
{
  const char limits[] = "trap '' XFSZ; ulimit -f 0;";
  const THostRun refused = RunHost(std::string("register ") + QIVFIELDS_LIBRARY, limits);
  EXPECT_NE(refused.status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "registry") && fs::file_size(dir_ / "registry") > 0);

  RegisterFields();
  const std::string registered = Registry();
  EXPECT_NE(RunHost(std::string("unregister ") + QIVFIELDS_LIBRARY, limits).status, 0);
  EXPECT_EQ(Registry(), registered);
  EXPECT_EQ(RunHost(std::string("register ") + QIVFIELDS_LIBRARY, limits).status, 0);  // nothing to change
  EXPECT_EQ(Registry(), registered);
}

class PageInProcessTest : public ShellHostTest {
protected:
  static void SetUpTestSuite()
  {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    LeaveOutRuntimeFolderNote();
    static int argc = 1;
    static char name[] = "qiv_shellhost_test";
    static char *argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  // The application goes before the program ends, and so do the threads it
  // ended (as in a program's main).
  static void TearDownTestSuite()
  {
    const TWaitForQtThreads qtThreads;
    app_.reset();
  }

private:
  static inline std::unique_ptr<QApplication> app_;
};

TEST_F(PageInProcessTest, TheLibraryUnloadsOnceThePageIsGone)
{
  RegisterPane();
  WriteFile(Files() / "x.txt", "x");
  TShellHost host;
  std::string message;
  auto sheet = OpenProperties(host, {(Files() / "x.txt").string()}, message);
  ASSERT_TRUE(sheet) << message;
  ASSERT_EQ(sheet->PageCount(), 1);
  host.FreeUnusedLibraries();
  EXPECT_EQ(host.LoadedLibraries(), 1u);  // the page holds the server
  sheet.reset();
  host.FreeUnusedLibraries();
  EXPECT_EQ(host.LoadedLibraries(), 0u);
}

// Records the messages shown, as a user would read them.
class TRecordingSink : public TMessageSink {
public:
  TRecordingSink() { SetMessageSink(this); }
  ~TRecordingSink() override { SetMessageSink(nullptr); }
  void Critical(QWidget *, const QString &, const QString &text) override { errors.push_back(text.toStdString()); }
  std::vector<std::string> errors;
};

// Another program erases or renames the file while its page is open: OK
// writes no entry (none for the name without a file, none for the file
// under its new name) and says why.
TEST_F(PageInProcessTest, APageAppliedAfterItsFileWentWritesNothing)
{
  RegisterPane();
  const fs::path file = Files() / "gone.txt";
  const struct {
    const char *what;
    bool erase;
    const char *entries;  // the description file before, kept byte for byte ("": none)
  } cases[] = {
      {"erased", true, ""},
      {"renamed", false, "gone.txt Old title\r\nother.txt Other\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file, "x");
    if (*c.entries != '\0')
      WriteFile(Files() / "DESCRIPT.ION", c.entries);
    TShellHost host;
    TRecordingSink sink;
    std::string message;
    auto sheet = OpenProperties(host, {file.string()}, message);
    ASSERT_TRUE(sheet) << message;
    sheet->show();
    if (c.erase)
      fs::remove(file);
    else
      fs::rename(file, Files() / "kept.txt");
    auto *title = qobject_cast<QLineEdit *>(sheet->PageAt(0)->Control(101));
    ASSERT_TRUE(title);
    title->setText("Orphan");
    sheet->OkButton()->click();
    EXPECT_EQ(sink.errors, std::vector<std::string>{"Error writing the QIV metadata of \"" + file.string() +
                                                    "\". Nothing was saved there. The file was renamed, moved "
                                                    "or erased meanwhile."});
    if (*c.entries == '\0') {
      EXPECT_FALSE(fs::exists(Files() / "DESCRIPT.ION"));
    } else {
      EXPECT_EQ(ReadFile(Files() / "DESCRIPT.ION"), c.entries);
    }
    sheet.reset();
    fs::remove_all(Files());
    fs::create_directories(Files());
  }
}

// Confirming writes what the user changed, over the entry as it is then: a
// creator another program stored while the page was open stays, an emptied
// summary goes.
TEST_F(PageInProcessTest, ConfirmingWritesOnlyWhatTheUserChanged)
{
  RegisterPane();
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  Host("page " + Quoted(file) + " --set '101=Old title' --set '102=Ann' --set '106=A summary' --ok");
  TShellHost host;
  std::string message;
  auto sheet = OpenProperties(host, {file.string()}, message);
  ASSERT_TRUE(sheet) << message;
  sheet->show();
  Host("page " + Quoted(file) + " --set '102=Carl' --ok");
  auto *title = qobject_cast<QLineEdit *>(sheet->PageAt(0)->Control(101));
  auto *summary = qobject_cast<QPlainTextEdit *>(sheet->PageAt(0)->Control(106));
  ASSERT_TRUE(title && summary);
  title->setText("New title");
  summary->setPlainText("");
  sheet->OkButton()->click();
  sheet.reset();
  EXPECT_EQ(Host("page " + Quoted(file) + " --print --cancel"), "101=New title\n102=Carl\n103=\n105=\n106=\n");
}

// What is typed or pasted into a full edit is left out where it went; the text
// already there stays whole.
TEST_F(PageInProcessTest, TypingIntoAFullEditLeavesTheTextAsItWas)
{
  RegisterPane();
  WriteFile(Files() / "x.txt", "x");
  TShellHost host;
  std::string message;
  auto sheet = OpenProperties(host, {(Files() / "x.txt").string()}, message);
  ASSERT_TRUE(sheet) << message;
  sheet->show();
  auto *title = qobject_cast<QLineEdit *>(sheet->PageAt(0)->Control(101));
  ASSERT_TRUE(title);
  const QString full = QString(253, 'a') + "z";  // 254 bytes
  title->setText(full);
  title->setCursorPosition(5);
  title->insert(QString::fromUtf8("Ω"));  // two bytes: one too many
  EXPECT_EQ(title->text(), full);
  EXPECT_EQ(title->cursorPosition(), 5);
  title->insert("b");
  EXPECT_EQ(title->text(), QString(5, 'a') + "b" + QString(248, 'a') + "z");
  auto *summary = qobject_cast<QPlainTextEdit *>(sheet->PageAt(0)->Control(106));
  ASSERT_TRUE(summary);
  summary->setPlainText(QString(300, 's'));  // pasted whole: its end goes
  EXPECT_EQ(summary->toPlainText(), QString(255, 's'));
}

// The page made in this process from its handler's own code, not loaded
// from the handler's library, so that what this process sets for its writes
// (a short lock wait) holds for the page's too.
std::unique_ptr<TPropertySheet> LinkedPage(const fs::path &item)
{
  IShellExtInit *init = nullptr;
  if (propobj::PropSheetFactory().CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void **>(&init)) != S_OK)
    return nullptr;
  std::string message;
  return PropertiesOf({init}, {item.string()}, message);
}

// Another program writes the folder's description file past the wait: the
// page says that nothing was saved, and why; the entry stays as it was until
// the holder lets go.
TEST_F(PageInProcessTest, AFolderAnotherProgramHoldsIsSaidWithWhy)
{
  const fs::path file = Files() / "report.txt";
  WriteFile(file, "some text");
  WriteFile(Files() / "DESCRIPT.ION", "report.txt Old title\r\n");
  TRecordingSink sink;
  auto sheet = LinkedPage(file);
  ASSERT_TRUE(sheet);
  sheet->show();
  auto *title = qobject_cast<QLineEdit *>(sheet->PageAt(0)->Control(101));
  ASSERT_TRUE(title);
  ASSERT_EQ(title->text(), "Old title");
  title->setText("New title");
  {
    const platform::ScopedLockWaitForTests shortWait(std::chrono::milliseconds(300));
    fixture::HelperLockHolder holder(Files().string());
    ASSERT_TRUE(holder.Held());
    sheet->ApplyButton()->click();
  }
  EXPECT_EQ(sink.errors, std::vector<std::string>{"Error writing the QIV metadata of \"" + file.string() +
                                                  "\". Nothing was saved there. Another program is writing the "
                                                  "folder's description file."});
  EXPECT_EQ(ReadFile(Files() / "DESCRIPT.ION"), "report.txt Old title\r\n");
  sink.errors.clear();
  sheet->OkButton()->click();
  EXPECT_TRUE(sink.errors.empty()) << sink.errors.at(0);
  EXPECT_NE(ReadFile(Files() / "DESCRIPT.ION").find("report.txt New title"), std::string::npos);
}

bool RefusePage(HPROPSHEETPAGE, LPARAM)
{
  return false;
}

TEST_F(PageInProcessTest, ARefusedPageGivesItsReferenceBack)
{
  RegisterPane();
  WriteFile(Files() / "x.txt", "x");
  TShellHost host;
  IShellExtInit *init = nullptr;
  ASSERT_EQ(host.CreateInstance(MakeGUID(PAGE_CLSID), IID_IShellExtInit, reinterpret_cast<void **>(&init)), S_OK);
  EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_INVALIDARG);
  IDataObject *selection = NewSelectionDataObject({(Files() / "x.txt").string()});
  ASSERT_EQ(init->Initialize(nullptr, selection, nullptr), S_OK);
  selection->Release();
  IShellPropSheetExt *extension = nullptr;
  ASSERT_EQ(init->QueryInterface(IID_IShellPropSheetExt, reinterpret_cast<void **>(&extension)), S_OK);
  EXPECT_EQ(extension->AddPages(RefusePage, 0), E_FAIL);
  EXPECT_EQ(extension->ReplacePage(0, RefusePage, 0), E_NOTIMPL);
  EXPECT_EQ(extension->Release(), 1u);
  EXPECT_EQ(init->Release(), 0u);  // freed: nothing was released twice
  host.FreeUnusedLibraries();
  EXPECT_EQ(host.LoadedLibraries(), 0u);
}

}  // namespace
}  // namespace qiv::shellhost
