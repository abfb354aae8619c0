// tests/hardening/fault_test.cpp: the built program as a child process meeting
// real faults (a folder it may not write, a full disk, a file-size limit, a
// table it may not read, directories where files belong) and being ended by
// SIGTERM or SIGINT from another process, under a pseudo-terminal, while it
// asks its question and while it copies records. In every case the table
// stays as it was, the terminal gets its settings back, a worksheet that
// existed keeps its bytes, and nothing partial or temporary is left.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/support.h"
#include "tests/hardening/hardening.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using tabsheet_test::cannot_prepare;
using tabsheet_test::readfile;
using tabsheet_test::writefile;

constexpr const char* kProgram = TABSHEET_PROGRAM;
constexpr uid_t kNobody = 65534;  // the unprivileged user and group

// ---- The tables

// A table of nrecs equal records: a name, an amount and a date per field
// group, `groups` groups.
std::string table(std::uint32_t nrecs, int groups) {
  std::vector<apptest::Field> fields;
  std::string record;
  for (int g = 0; g < groups; ++g) {
    const std::string n = std::to_string(g);
    fields.push_back({"NAME" + n, 'C', 12});
    fields.push_back({"AMOUNT" + n, 'N', 8});
    fields.push_back({"DUE" + n, 'D', 8});
    record += "Smith       " + std::string("   12.50") + "19870611";
  }
  return apptest::table(fields, nrecs, record);
}

// T.DBF of one record whose memo stands in block 300 of T.DBT (dBASE III's
// 512-byte blocks), past the first 64 KiB the memo file's opening reads: the
// program's fourth read of a file is the memo's own.
void write_far_memo() {
  writefile("T.DBF", apptest::table({{"NOTE", 'M', 10}}, 1, "       300"));
  std::string dbt(512 * 301 + 500, '\0');
  dbt[0] = static_cast<char>(301 & 0xFF);  // the next free block, little-endian
  dbt[1] = static_cast<char>(301 >> 8);
  dbt.replace(512 * 300, 12, "a far memo\x1A\x1A");
  writefile("T.DBT", dbt);
}

// T.DBF of one record (FoxPro's) whose memo stands in block 8 of T.FPT
// (64-byte blocks), a memo file whose opening reads it whole.
void write_foxpro_memo() {
  std::string dbf = apptest::table({{"NOTE", 'M', 10}}, 1, "         8");
  dbf[0] = '\xF5';
  writefile("T.DBF", dbf);
  std::string fpt(512, '\0');
  fpt[3] = 9;       // the next free block, big-endian
  fpt[6 + 1] = 64;  // the block size, big-endian
  fpt += std::string("\0\0\0\1\0\0\0\6", 8) + "a memo" + std::string(50, '\0');
  writefile("T.FPT", fpt);
}

// The widest header a table can have (its length is 16 bits): 682 groups,
// 2046 fields, 65505 bytes. The first read of 64 KiB holds it whole; a file
// that ends inside it has its rest read by a read of its own, the third
// (the first finds the file's end behind its bytes).
constexpr int kWidestGroups = 682;
constexpr std::size_t kInsideTheHeader = 40000;

// ---- Running the program as a child

// A file system smaller than the worksheet of the fault table, and one that
// has room for no new file at all (its root folder takes its only inode).
constexpr const char* kSmallMountOptions = "size=16k,mode=0777";
constexpr const char* kNoInodesOptions = "size=1m,nr_inodes=1,mode=0777";

struct Launch {
  Launch(std::initializer_list<std::string> a) : args(a) {}
  Launch& with_keys(std::string k) {
    keys = std::move(k);
    return *this;
  }
  Launch& as_nobody() {
    unprivileged = true;
    return *this;
  }
  Launch& readonly_mount(std::string folder) {
    readonly = std::move(folder);
    return *this;
  }
  Launch& file_limit(rlim_t bytes) {
    fsize = bytes;
    return *this;
  }
  Launch& small_mount(std::string folder, const char* options = kSmallMountOptions) {
    small = std::move(folder);
    small_options = options;
    return *this;
  }
  // Under strace, whose -e inject makes the nth call of `syscall` of the
  // program's own (after those of the dynamic loader) fail with error, and
  // every one after it too when `onward`. Several calls may be made to fail
  // or wait in one run, each by its own rule.
  Launch& failing(const char* syscall, int nth, const char* error, bool onward = false) {
    injects.push_back({syscall, nth, std::string("error=") + error, onward, ""});
    return *this;
  }
  // Only the calls that touch `path` (strace -P; the loader's never do) are
  // counted for `failing`.
  Launch& touching(std::string path) {
    inject_path = std::move(path);
    return *this;
  }
  // Under strace, the nth call of `syscall` is followed by the signal.
  Launch& signalled_at(const char* syscall, int nth, const char* sig) {
    injects.push_back({syscall, nth, std::string("signal=") + sig, false, ""});
    return *this;
  }
  // Under strace, the nth call of `syscall` waits two seconds before it is
  // made; `act` runs in a thread of the test meanwhile.
  Launch& delaying(const char* syscall, int nth, std::function<void()> act) {
    injects.push_back({syscall, nth, "delay_enter=2s", false, ""});
    meanwhile = std::move(act);
    return *this;
  }
  // Under strace, the call of `syscall` that creates the worksheet's
  // temporary (the first whose line names ".tabsheet-", found in a dry run
  // of the same scene in a copy of the folder) waits two seconds after it
  // is made; `act` runs in a thread of the test meanwhile.
  Launch& delaying_creation(const char* syscall, std::function<void()> act) {
    injects.push_back({syscall, 0, "delay_exit=2s", false, ".tabsheet-"});
    meanwhile = std::move(act);
    return *this;
  }
  // Standard output is the file `path`, opened for reading and writing, as
  // the shell's 1<>path opens it.
  Launch& output_into(std::string path) {
    output = std::move(path);
    return *this;
  }

  struct Inject {
    std::string call;    // a system call made to fail or wait, under strace
    int nth;             // which one (of the program's own)
    std::string what;    // strace's words for what the call does
    bool onward;         // and every one after it
    std::string marker;  // or the first whose traced line holds this, found in a dry run
  };

  std::vector<std::string> args;
  std::string keys;              // standard input, read as keys
  bool unprivileged = false;     // permission bits must count: as root, run as nobody
  std::string readonly;          // a folder mounted read-only for this run alone
  std::string small;             // a folder that is a tiny file system for this run alone
  rlim_t fsize = RLIM_INFINITY;  // the largest file the run may write
  const char* small_options = kSmallMountOptions;
  std::vector<Inject> injects;
  std::string inject_path;          // only the calls that touch this file, when given
  std::string output;               // standard output is this file, when given
  std::function<void()> meanwhile;  // what the test does while the program runs
};

// The path of strace, or "" when it is not installed.
std::string strace_path() {
  std::string path = tabsheet_test::run("command -v strace 2>/dev/null").output;
  while (!path.empty() && path.back() == '\n') path.pop_back();
  return path;
}

// The calls of `syscall` made before the program's first (the dynamic
// loader reads the libraries with pread64), counted in a run that only
// shows the usage screen.
int loader_calls(const std::string& strace, const std::string& syscall) {
  const tabsheet_test::TempDir logs;
  const std::string log = (logs.path() / "log").string();
  tabsheet_test::run(tabsheet_test::quote(strace) + " -f -qq -e trace=" + syscall + " -o " +
                     tabsheet_test::quote(log) + " " + tabsheet_test::quote(kProgram) +
                     " >/dev/null 2>&1 </dev/null");
  const std::string lines = readfile(log);
  return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
}

// A scene that cannot be set up on this machine says why here.
std::string cannot_stage;

// chattr's flag on a path; false (with the reason kept) where the file
// system or the machine has none.
bool chattr(const char* flag, const char* path) {
  if (!tabsheet_test::have("chattr")) {
    cannot_stage = "chattr is not installed (e2fsprogs)";
    return false;
  }
  const std::string command =
      "chattr " + std::string(flag) + " " + tabsheet_test::quote(path) + " 2>/dev/null";
  if (tabsheet_test::run(command).status != 0) {
    cannot_stage = "this file system takes no attribute flags (chattr " + std::string(flag) + ")";
    return false;
  }
  return true;
}

struct Outcome {
  int wstatus = 0;
  std::string out, err;
  std::string cannot;  // why the child could not be set up, if it could not
  // The injections strace never made (the program made fewer calls of the
  // kind than the case counts on), by their calls.
  std::vector<std::string> missed;
};

// The child's side between fork and exec: only calls that are safe there.
// A run ended by a fault signal leaves no core file in the working folder.
void prepare_child(const Launch& run) {
  const rlimit nocore{0, 0};
  ::setrlimit(RLIMIT_CORE, &nocore);
  if (!run.output.empty()) {
    const int fd = ::open(run.output.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::dup2(fd, 1) < 0) cannot_prepare("cannot open the file for standard output");
  }
  if (!run.readonly.empty()) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(run.readonly.c_str(), run.readonly.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, run.readonly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                nullptr) != 0) {
      cannot_prepare("a read-only bind mount needs CAP_SYS_ADMIN");
    }
  }
  if (!run.small.empty()) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tabsheet-full", run.small.c_str(), "tmpfs", 0, run.small_options) != 0) {
      cannot_prepare("a tmpfs mount needs CAP_SYS_ADMIN");
    }
  }
  if (run.fsize != RLIM_INFINITY) {
    const rlimit lim{run.fsize, run.fsize};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) cannot_prepare("setrlimit failed");
  }
  if (run.unprivileged && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      cannot_prepare("cannot change to the unprivileged user");
    }
  }
}

// The sanitizer's options as they are, with its leak check off: it cannot
// work under ptrace, and a signal that lands in it at the exit deadlocks
// the sanitizer itself.
std::pair<std::string, std::optional<std::string>> no_leak_check() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0"};
}

// Which call of its kind (counting the loader's) is the first whose traced
// line holds the injection's marker: found in a dry run of the program, as
// `run` starts it, in a copy of the working folder. 0 when there is none.
int marked_call(const std::string& strace, const Launch& run, const Launch::Inject& i) {
  const tabsheet_test::TempDir dry;
  const fs::path copy = dry.path() / "folder";
  fs::copy(".", copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  writefile(dry.path() / "keys", run.keys);
  std::string command = "cd " + tabsheet_test::quote(copy.string()) + " && " +
                        tabsheet_test::quote(strace) + " -f -qq -e trace=" + i.call + " -o " +
                        tabsheet_test::quote((dry.path() / "log").string()) + " " +
                        tabsheet_test::quote(kProgram);
  for (const std::string& arg : run.args) command += " " + tabsheet_test::quote(arg);
  tabsheet_test::run(command + " >/dev/null 2>&1 <" +
                     tabsheet_test::quote((dry.path() / "keys").string()));
  const std::string lines = readfile(dry.path() / "log");
  int nth = 0;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = std::min(lines.find('\n', at), lines.size());
    ++nth;
    if (lines.substr(at, end - at).find(i.marker) != std::string::npos) return nth;
    at = end + 1;
  }
  return 0;
}

// Runs the program in the working folder, keys from a file, output and
// error into pipes (a file would fall under the run's own size limit), and
// waits for it.
Outcome run_program(const Launch& run) {
  const tabsheet_test::TempDir logs;
  const std::string keys = (logs.path() / "keys").string();
  const std::string log = (logs.path() / "strace").string();
  writefile(keys, run.keys);
  tabsheet_test::Spawn spawn;
  if (!run.injects.empty()) {
    const std::string strace = strace_path();
    if (strace.empty()) return Outcome{0, "", "", "strace is not installed", {}};
    // The leak checker of a sanitizer build cannot work under ptrace: off
    // for a traced run.
    spawn.env.push_back(no_leak_check());
    std::string calls;
    for (const Launch::Inject& i : run.injects) calls += (calls.empty() ? "" : ",") + i.call;
    spawn.argv = {strace, "-f", "-qq", "-o", log, "-e", "trace=" + calls};
    for (const Launch::Inject& i : run.injects) {
      const int nth = !i.marker.empty()         ? marked_call(strace, run, i)
                      : run.inject_path.empty() ? loader_calls(strace, i.call) + i.nth
                                                : i.nth;
      if (nth <= 0) return Outcome{0, "", "", "the dry run made no " + i.call + " of its kind", {}};
      spawn.argv.insert(spawn.argv.end(), {"-e", "inject=" + i.call + ":" + i.what + ":when=" +
                                                     std::to_string(nth) + (i.onward ? "+" : "")});
    }
    if (!run.inject_path.empty()) spawn.argv.insert(spawn.argv.end(), {"-P", run.inject_path});
    spawn.argv.push_back("--");
  }
  spawn.argv.push_back(kProgram);
  spawn.argv.insert(spawn.argv.end(), run.args.begin(), run.args.end());
  spawn.input_path = keys.c_str();
  spawn.prepare = [&run] { prepare_child(run); };
  std::thread meanwhile;
  if (run.meanwhile) meanwhile = std::thread(run.meanwhile);
  const tabsheet_test::Finished f = tabsheet_test::spawn(spawn);
  if (meanwhile.joinable()) meanwhile.join();
  Outcome o{f.wstatus, f.out, f.err, "", {}};
  // Every injection is seen in strace's log: an error or a delay on its
  // call's line, a signal on a line of its own.
  const std::string traced = run.injects.empty() ? "" : readfile(log);
  for (const Launch::Inject& i : run.injects) {
    const std::size_t sig = i.what.rfind("signal=", 0) == 0 ? 7 : std::string::npos;
    bool seen = false;
    for (std::size_t at = 0; !seen && at < traced.size();) {
      const std::size_t end = std::min(traced.find('\n', at), traced.size());
      const std::string line = traced.substr(at, end - at);
      seen = sig != std::string::npos
                 ? line.find("--- " + i.what.substr(sig) + " {") != std::string::npos
                 : line.find(" " + i.call + "(") != std::string::npos &&
                       (line.find("(INJECTED)") != std::string::npos ||
                        line.find("(DELAYED)") != std::string::npos);
      at = end + 1;
    }
    if (!seen) o.missed.push_back(i.call);
  }
  if (f.wstatus == -1) {
    o.cannot = "no child could be started";
  } else if (f.status() == tabsheet_test::kCannotPrepare ||
             f.status() == tabsheet_test::kCannotExec) {
    o.cannot = o.err;
  }
  return o;
}

// ---- Faults of the file system

// What the run must leave at the worksheet's path.
enum class Left {
  kNothing,    // no file was made
  kAsBefore,   // what the scene put there, untouched
  kWorksheet,  // a whole worksheet, from its BOF to its EOF record
  kMeanwhile,  // the file that the test put there while the program ran
};

constexpr const char* kMeanwhileBytes = "a file made while the program ran";

// Waits until the program's temporary is in the working folder, and a
// moment more; false when none comes.
bool await_temporary() {
  for (int i = 0; i < 1000; ++i) {
    if (!tabsheet_test::temporaries(".").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// What another process does to the temporary while the program runs: it
// puts a file of its own under the temporary's name (made under a side name,
// then renamed over it), as anyone who may write the folder can.
void swap_temporary(void (*make)(const char* side)) {
  if (!await_temporary()) return;
  make("SIDE");
  fs::rename("SIDE", tabsheet_test::temporaries(".").front());
}
void hard_link_to_the_table(const char* side) {
  fs::create_hard_link("T.DBF", side);
}
void link_to_the_memo_file(const char* side) {
  fs::create_symlink("T.DBT", side);
}
void file_of_its_own(const char* side) {
  writefile(side, kMeanwhileBytes);
}

// The program's process (under strace, the traced child): the one that
// runs the built program in this working folder; 0 when there is none.
pid_t program_pid() {
  const fs::path program = fs::canonical(kProgram);
  const fs::path here = fs::current_path();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;
    if (fs::read_symlink(e.path() / "exe", gone) == program &&
        fs::read_symlink(e.path() / "cwd", gone) == here) {
      return static_cast<pid_t>(std::stol(pid));
    }
  }
  return 0;
}

// Waits until the program is held by strace in the system call `nr` (its
// delay), and a moment more; 0 when it never is.
pid_t await_call(long nr) {
  for (int i = 0; i < 1000; ++i) {
    if (const pid_t pid = program_pid()) {
      const std::string proc = "/proc/" + std::to_string(pid);
      const std::string stat = readfile(proc + "/stat");
      const std::size_t state = stat.rfind(") ");
      const std::string call = readfile(proc + "/syscall");
      if (state != std::string::npos && stat.substr(state + 2, 1) == "t" &&
          call.rfind(std::to_string(nr) + " ", 0) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return pid;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// What the run must leave under the temporary's name, where the program
// had to leave something there.
enum class Temp {
  kNone,
  kLinkToTable,  // what another process put there: a second name of T.DBF
  kLinkToMemo,   // likewise: a symbolic link to T.DBT
  kMeanwhile,    // likewise: a file of its own
  kPrevious,     // the replaced worksheet, which could not be removed
  kSecondName,   // a second name of the new worksheet, which could not be removed
  kUnfinished,   // the worksheet given up, which could not be removed
};

struct Fault {
  const char* name;
  void (*scene)();  // the working folder holds T.DBF; this adds the fault
  Launch run;
  const char* sheet;  // the worksheet's path as the program settles it
  int status;
  std::vector<std::string> says;  // texts on standard output or standard error
  Left left;
  int signal = 0;  // the run ends by this signal (and says nothing), not with status
  Temp temporary = Temp::kNone;
};

void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name;
}

// The scenes' folder OUT with a previous worksheet in it.
void out_with_worksheet() {
  fs::create_directory("OUT");
  writefile("OUT/T.WKS", "the previous worksheet");
}

constexpr rlim_t kFileLimit = 4096;  // inside the records of the table below
constexpr std::uint32_t kFaultRecords = 200;
constexpr std::uint32_t kLargeRecords = 2000;  // a table of two 64 KiB blocks

const Fault kFaults[] = {
    {.name = "ReadOnlyMount",
     .scene = [] { fs::create_directory("OUT"); },
     .run = Launch{"T", "OUT/T.WKS"}.readonly_mount("OUT"),
     .sheet = "OUT/T.WKS",
     .status = kStatusStopped,
     .says = {"OUT/T.WKS: Read-only file system", "Unable to open output file: OUT/T.WKS"},
     .left = Left::kNothing},
    {.name = "FolderWithoutWritePermission",
     .scene =
         [] {
           fs::create_directory("OUT");
           fs::permissions("OUT", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
         },
     .run = Launch{"T", "OUT/T.WKS"}.as_nobody(),
     .sheet = "OUT/T.WKS",
     .status = kStatusStopped,
     .says = {"OUT/T.WKS: Permission denied", "Unable to open output file: OUT/T.WKS"},
     .left = Left::kNothing},
    // A worksheet that may be written in a folder that takes no new file:
    // no temporary can be made there, and it is never written in place, so
    // no failure can cut it: refused after the question, the file kept.
    {.name = "WritableWorksheetInAFolderThatIsNot",
     .scene =
         [] {
           out_with_worksheet();
           fs::permissions("OUT/T.WKS", fs::perms::all);
           fs::permissions("OUT", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
         },
     .run = Launch{"T", "OUT/T.WKS"}.as_nobody().with_keys("y"),
     .sheet = "OUT/T.WKS",
     .status = kStatusStopped,
     .says = {"OUT/T.WKS exists, overwrite (Y/N)? Y", "OUT/T.WKS: Permission denied",
              "The folder does not allow a new file: OUT/T.WKS is kept as it was"},
     .left = Left::kAsBefore},
    {.name = "FolderIsAFile",
     .scene = [] { writefile("OUT", "a file, not a folder"); },
     .run = Launch{"T", "OUT/T.WKS"},
     .sheet = "OUT",
     .status = kStatusStopped,
     .says = {"OUT/T.WKS: Not a directory", "Unable to open output file: OUT/T.WKS"},
     .left = Left::kAsBefore},
    // Not even root may make a file in /sys.
    {.name = "SystemFolder",
     .scene = [] {},
     .run = Launch{"T", "/sys/T.WKS"},
     .sheet = "/sys/T.WKS",
     .status = kStatusStopped,
     .says = {": Permission denied", "Unable to open output file: /sys/T.WKS"},
     .left = Left::kNothing},
    // /dev/full takes no byte, not even the BOF record: the worksheet is
    // never opened, and a full disk is a failure of the disk (255). A
    // device is written as it is, without a question.
    {.name = "DiskFull",
     .scene = [] { fs::create_symlink("/dev/full", "T.WKS"); },
     .run = Launch{"T"},
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"wrote -1 bytes: No space left on device", "*** WKSOPEN: error writing bof record",
              "Unable to open output file: T.WKS"},
     .left = Left::kAsBefore},
    // The limit is reached among the records: the run stops at the first
    // failed write, says why, and leaves no worksheet.
    {.name = "FileSizeLimit",
     .scene = [] {},
     .run = Launch{"T"}.file_limit(kFileLimit),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"File too large", "T.WKS not written: File too large"},
     .left = Left::kNothing},
    {.name = "FileSizeLimitKeepsThePreviousWorksheet",
     .scene = [] { writefile("T.WKS", "the previous worksheet"); },
     .run = Launch{"T"}.file_limit(kFileLimit).with_keys("y"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"T.WKS not written: File too large"},
     .left = Left::kAsBefore},
    {.name = "SmallFileSystemFull",
     .scene = [] { fs::create_directory("OUT"); },
     .run = Launch{"T", "OUT/T.WKS"}.small_mount("OUT"),
     .sheet = "OUT/T.WKS",
     .status = kStatusFailed,
     .says = {"No space left on device", "OUT/T.WKS not written: No space left on device"},
     .left = Left::kNothing},
    {.name = "TableUnreadable",
     .scene = [] { fs::permissions("T.DBF", fs::perms::none); },
     .run = Launch{"T"}.as_nobody(),
     .sheet = "T.WKS",
     .status = kStatusStopped,
     .says = {"Error opening file: Can not open file T.DBF"},
     .left = Left::kNothing},
    {.name = "TableIsADirectory",
     .scene =
         [] {
           fs::remove("T.DBF");
           fs::create_directory("T.DBF");
         },
     .run = Launch{"T"},
     .sheet = "T.WKS",
     .status = kStatusStopped,
     .says = {"Error opening file: Can not open file T.DBF"},
     .left = Left::kNothing},
    // Opening a FIFO that nobody writes must not hang: it reads as empty.
    {.name = "TableIsAFifo",
     .scene =
         [] {
           fs::remove("T.DBF");
           ASSERT_EQ(::mkfifo("T.DBF", 0644), 0);
         },
     .run = Launch{"T"},
     .sheet = "T.WKS",
     .status = kStatusStopped,
     // (The line named "dBASE III" once, where every version is read.)
     .says = {"Error opening file: File T.DBF is not a dBASE or FoxPro table."},
     .left = Left::kNothing},
    // The table is read in blocks of 64 KiB: the second read fails, once
    // or for good. The run stops as for a failed write.
    {.name = "TableReadFailsOnce",
     .scene = [] { writefile("T.DBF", table(kLargeRecords, 2)); },
     .run = Launch{"T"}.failing("pread64", 2, "EIO"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.DBF: Input/output error; T.WKS not written"},
     .left = Left::kNothing},
    {.name = "TableReadFailsForGoodKeepsThePreviousWorksheet",
     .scene =
         [] {
           writefile("T.DBF", table(kLargeRecords, 2));
           writefile("T.WKS", "the previous worksheet");
         },
     .run = Launch{"T"}.with_keys("y").failing("pread64", 2, "EIO", true),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.DBF: Input/output error; T.WKS not written"},
     .left = Left::kAsBefore},
    // A memo the system will not read ends the run as the table's own read
    // does: a blank cell would pass for an empty memo.
    {.name = "MemoReadFails",
     .scene =
         [] {
           write_far_memo();
           writefile("T.WKS", "the previous worksheet");
         },
     .run = Launch{"T"}.with_keys("y").failing("pread64", 4, "EIO"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.DBT: Input/output error; T.WKS not written"},
     .left = Left::kAsBefore},
    // The memo is read first in the read of the text before the headings,
    // which a .CPG that names the page leaves out: then the read refused is
    // the copy's. Both end the run alike.
    {.name = "MemoReadFailsWhileCopying",
     .scene =
         [] {
           write_far_memo();
           writefile("T.CPG", "850");
           writefile("T.WKS", "the previous worksheet");
         },
     .run = Launch{"T"}.with_keys("y").failing("pread64", 7, "EIO"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.DBT: Input/output error; T.WKS not written"},
     .left = Left::kAsBefore},
    // A read refused while the table or its memo file is opened is a read
    // error too, never a table or memo file cut short or damaged; one that
    // is cut short or damaged stays so.
    {.name = "TableHeaderReadFails",
     .scene =
         [] {
           writefile("T.DBF", table(2, kWidestGroups));
           writefile("T.WKS", "the previous worksheet");
         },
     .run = Launch{"T"}.failing("pread64", 1, "EIO"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.DBF: Input/output error; T.WKS not written"},
     .left = Left::kAsBefore},
    {.name = "TableHeaderRestReadFails",
     .scene = [] { writefile("T.DBF", table(2, kWidestGroups).substr(0, kInsideTheHeader)); },
     .run = Launch{"T"}.failing("pread64", 3, "EIO"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.DBF: Input/output error; T.WKS not written"},
     .left = Left::kNothing},
    {.name = "TableHeaderCutShort",
     .scene = [] { writefile("T.DBF", table(2, kWidestGroups).substr(0, kInsideTheHeader)); },
     .run = Launch{"T"},
     .sheet = "T.WKS",
     .status = kStatusStopped,
     .says = {"Error opening file: File T.DBF is a damaged dBASE III table:",
              "the field list is cut short."},
     .left = Left::kNothing},
    // The table's reads are the first two (its bytes, then its end), the
    // memo file's header the third.
    {.name = "MemoHeaderReadFails",
     .scene =
         [] {
           write_foxpro_memo();
           writefile("T.WKS", "the previous worksheet");
         },
     .run = Launch{"T"}.with_keys("y").failing("pread64", 3, "EIO"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.FPT: Input/output error; T.WKS not written"},
     .left = Left::kAsBefore},
    // Its length, asked after the look-up of its name and its opening.
    {.name = "MemoLengthRefused",
     .scene =
         [] {
           write_foxpro_memo();
           writefile("T.WKS", "the previous worksheet");
         },
     .run = Launch{"T"}.with_keys("y").failing("newfstatat", 3, "EIO").touching("T.FPT"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.FPT: Input/output error; T.WKS not written"},
     .left = Left::kAsBefore},
    // A .CPG beside the table that the system will not read names no page,
    // and the text's page is not left to the other signs.
    {.name = "CpgReadFails",
     .scene =
         [] {
           writefile("T.CPG", "1252");
           writefile("T.WKS", "the previous worksheet");
         },
     .run = Launch{"T"}.with_keys("y").failing("pread64", 1, "EIO").touching("T.CPG"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.CPG: Input/output error; T.WKS not written"},
     .left = Left::kAsBefore},
    // A memo file or .CPG that is there but will not open is no missing
    // file: the run stops as on their refused reads. Run as nobody, a file
    // without permission bits cannot be opened (the worksheet goes to OUT,
    // which every user may write); no handle left, or a failure of the
    // disk, is injected.
    {.name = "MemoUnreadable",
     .scene =
         [] {
           write_foxpro_memo();
           fs::permissions("T.FPT", fs::perms::none);
           out_with_worksheet();
           fs::permissions("OUT", fs::perms::all);
         },
     .run = Launch{"T", "OUT/T.WKS"}.as_nobody().with_keys("y"),
     .sheet = "OUT/T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.FPT: Permission denied; OUT/T.WKS not written"},
     .left = Left::kAsBefore},
    // A memo file that will not open is still the memo file: a worksheet
    // named by a link to it is refused as the same file, before the
    // question, even when no record points at a memo (the run would finish).
    {.name = "MemoUnreadableAsTheWorksheet",
     .scene =
         [] {
           writefile("T.DBF", apptest::table({{"NOTE", 'M', 10}}, 1, "          "));
           writefile("T.DBT", "a memo file");
           fs::permissions("T.DBT", fs::perms::none);
           fs::permissions(".", fs::perms::all);
           fs::create_symlink("T.DBT", "L.WKS");
         },
     .run = Launch{"T", "L.WKS"}.as_nobody().with_keys("y"),
     .sheet = "T.DBT",
     .status = kStatusStopped,
     .says = {"Input & Output file cannot be the same name!"},
     .left = Left::kAsBefore},
    {.name = "MemoOpenFails",
     .scene =
         [] {
           write_far_memo();
           writefile("T.WKS", "the previous worksheet");
         },
     .run = Launch{"T"}.with_keys("y").failing("openat", 1, "EMFILE").touching("T.DBT"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.DBT: Too many open files; T.WKS not written"},
     .left = Left::kAsBefore},
    {.name = "CpgUnreadable",
     .scene =
         [] {
           writefile("T.CPG", "1252");
           fs::permissions("T.CPG", fs::perms::none);
           fs::create_directory("OUT");
           fs::permissions("OUT", fs::perms::all);
         },
     .run = Launch{"T", "OUT/T.WKS"}.as_nobody(),
     .sheet = "OUT/T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.CPG: Permission denied; OUT/T.WKS not written"},
     .left = Left::kNothing},
    // Every open of it fails: the name is tried in both cases.
    {.name = "CpgOpenFails",
     .scene =
         [] {
           writefile("T.CPG", "1252");
           writefile("T.WKS", "the previous worksheet");
         },
     .run = Launch{"T"}.with_keys("y").failing("openat", 1, "EIO", true).touching("T.CPG"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"Error reading T.CPG: Input/output error; T.WKS not written"},
     .left = Left::kAsBefore},
    {.name = "MemoHeaderDamaged",
     .scene =
         [] {
           write_foxpro_memo();
           std::string fpt = readfile("T.FPT");
           fpt[6 + 1] = 0;  // a block size of 0
           writefile("T.FPT", fpt);
         },
     .run = Launch{"T"},
     .sheet = "T.WKS",
     .status = kStatusIncomplete,
     .says = {"Memo file T.FPT damaged: 1 memo cell left blank"},
     .left = Left::kWorksheet},
    // A header that counts more records than the file holds: those there
    // are copied, the rest said to be missing.
    {.name = "TableCutShort",
     .scene =
         [] {
           // 189 records whole and 20 bytes of the 190th (2 groups: 225 bytes of
           // header, 57 of record).
           writefile("T.DBF", table(kFaultRecords, 2).substr(0, 225 + 189 * 57 + 20));
         },
     .run = Launch{"T"},
     .sheet = "T.WKS",
     .status = kStatusIncomplete,
     .says = {"  189", "11 records not copied: the table's file ends before them"},
     .left = Left::kWorksheet},
    // A folder that allows no new name to be removed (append-only), or no
    // change at all (immutable), or is mounted read-only: the previous
    // worksheet is kept, refused before anything is written.
    {.name = "AppendOnlyFolderKeepsTheWorksheet",
     .scene =
         [] {
           out_with_worksheet();
           chattr("+a", "OUT");
         },
     .run = Launch{"T", "OUT/T.WKS"}.with_keys("y"),
     .sheet = "OUT/T.WKS",
     .status = kStatusStopped,
     .says = {"OUT/T.WKS: Operation not permitted",
              "The folder does not allow a new file: OUT/T.WKS is kept as it was"},
     .left = Left::kAsBefore},
    {.name = "AppendOnlyFolderWithoutAWorksheet",
     .scene =
         [] {
           fs::create_directory("OUT");
           chattr("+a", "OUT");
         },
     .run = Launch{"T", "OUT/T.WKS"},
     .sheet = "OUT/T.WKS",
     .status = kStatusStopped,
     .says = {"OUT/T.WKS: Operation not permitted", "Unable to open output file: OUT/T.WKS"},
     .left = Left::kNothing},
    {.name = "ImmutableFolderKeepsTheWorksheet",
     .scene =
         [] {
           out_with_worksheet();
           chattr("+i", "OUT");
         },
     .run = Launch{"T", "OUT/T.WKS"}.with_keys("y"),
     .sheet = "OUT/T.WKS",
     .status = kStatusStopped,
     .says = {"The folder does not allow a new file: OUT/T.WKS is kept as it was"},
     .left = Left::kAsBefore},
    {.name = "ReadOnlyMountKeepsTheWorksheet",
     .scene = [] { out_with_worksheet(); },
     .run = Launch{"T", "OUT/T.WKS"}.readonly_mount("OUT").with_keys("y"),
     .sheet = "OUT/T.WKS",
     .status = kStatusStopped,
     .says = {"OUT/T.WKS: Read-only file system",
              "The folder does not allow a new file: OUT/T.WKS is kept as it was"},
     .left = Left::kAsBefore},
    // A worksheet its user may not even read is a file all the same: asked
    // about (and kept on N).
    {.name = "UnreadableWorksheetIsAskedAbout",
     .scene =
         [] {
           fs::create_directory("OUT");
           fs::permissions("OUT", fs::perms::all);
           writefile("OUT/T.WKS", "the previous worksheet");
           fs::permissions("OUT/T.WKS", fs::perms::none);
         },
     .run = Launch{"T", "OUT/T.WKS"}.as_nobody().with_keys("n"),
     .sheet = "OUT/T.WKS",
     .status = kStatusStopped,
     .says = {"OUT/T.WKS exists, overwrite (Y/N)? N"},
     .left = Left::kAsBefore},
    // A folder on the name's way that may not be searched: whether the
    // name holds a file, or the table, cannot be told; refused, saying why.
    {.name = "FolderThatCannotBeSearched",
     .scene =
         [] {
           fs::create_directory("OUT");
           fs::permissions("OUT",
                           fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
     .run = Launch{"T", "OUT/T.WKS"}.as_nobody(),
     .sheet = "OUT/T.WKS",
     .status = kStatusStopped,
     .says = {"OUT/T.WKS cannot be looked up: Permission denied"},
     .left = Left::kNothing},
    // No inode for the temporary: a full disk, as one that fills later.
    {.name = "NoInodesLeft",
     .scene = [] { fs::create_directory("OUT"); },
     .run = Launch{"T", "OUT/T.WKS"}.small_mount("OUT", kNoInodesOptions),
     .sheet = "OUT/T.WKS",
     .status = kStatusFailed,
     .says = {"No space left on device", "Unable to open output file: OUT/T.WKS"},
     .left = Left::kNothing},
    // The file's fsync is the first, the folder's after the rename the
    // second: the worksheet is in place, and the run says it may not be on
    // disk.
    {.name = "FolderSyncFailsAfterTheRename",
     .scene = [] {},
     .run = Launch{"T"}.failing("fsync", 2, "EIO"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"T.WKS is in place but may not be on disk: Input/output error"},
     .left = Left::kWorksheet},
    {.name = "FileSyncFails",
     .scene = [] { writefile("T.WKS", "the previous worksheet"); },
     .run = Launch{"T"}.with_keys("y").failing("fsync", 1, "EIO"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"T.WKS not written: Input/output error"},
     .left = Left::kAsBefore},
    // While the worksheet is made durable (its fsync held back two seconds), a
    // file is made under its free name, or another file renamed onto the
    // file it replaces: the name changed, nothing is replaced.
    {.name = "FileMadeUnderTheNameDuringTheRun",
     .scene = [] {},
     .run = Launch{"T"}.delaying("fsync", 1,
                                 [] {
                                   if (await_temporary()) writefile("T.WKS", kMeanwhileBytes);
                                 }),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"T.WKS not written: the name changed during the run"},
     .left = Left::kMeanwhile},
    {.name = "FileRenamedOntoTheWorksheetDuringTheRun",
     .scene =
         [] {
           writefile("T.WKS", "the previous worksheet");
           writefile("OTHER", kMeanwhileBytes);
         },
     .run = Launch{"T"}.with_keys("y").delaying("fsync", 1,
                                                [] {
                                                  if (await_temporary())
                                                    fs::rename("OTHER", "T.WKS");
                                                }),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"T.WKS not written: the name changed during the run"},
     .left = Left::kMeanwhile},
    // A workbook's writer fills the disk in the folder where it keeps its
    // own temporaries too: the run stops, and nothing is left.
    {.name = "WorkbookSmallFileSystemFull",
     .scene = [] { fs::create_directory("OUT"); },
     .run = Launch{"T", "OUT/T.XLSX"}.small_mount("OUT"),
     .sheet = "OUT/T.XLSX",
     .status = kStatusFailed,
     .says = {"OUT/T.XLSX not written: "},
     .left = Left::kNothing},
    {.name = "WorkbookFileSizeLimitKeepsThePrevious",
     .scene = [] { writefile("T.XLSX", "the previous workbook"); },
     .run = Launch{"T", "T.XLSX"}.file_limit(kFileLimit).with_keys("y"),
     .sheet = "T.XLSX",
     .status = kStatusFailed,
     .says = {"T.XLSX not written: "},
     .left = Left::kAsBefore},
    {.name = "CsvFileSizeLimitKeepsThePrevious",
     .scene = [] { writefile("T.CSV", "the previous file"); },
     .run = Launch{"T", "--format", "csv"}.file_limit(kFileLimit).with_keys("y"),
     .sheet = "T.CSV",
     .status = kStatusFailed,
     .says = {"T.CSV not written: File too large"},
     .left = Left::kAsBefore},
    // A workbook's writer opens its file by a path, at the close: a file
    // another process put under the temporary's name meanwhile (while the
    // run waits just after the temporary's creation, so that the swap lands
    // before the close however loaded the machine is) is never written
    // through, neither a second name of the table nor a link to the memo
    // file, and the names are put back.
    {.name = "WorkbookTemporaryReplacedByALinkToTheTable",
     .scene = [] { writefile("T.DBF", table(kLargeRecords, 2)); },
     .run = Launch{"T", "T.XLSX"}.delaying_creation("openat",
                                                    [] { swap_temporary(hard_link_to_the_table); }),
     .sheet = "T.XLSX",
     .status = kStatusFailed,
     .says = {"T.XLSX not written: the temporary was replaced during the run"},
     .left = Left::kNothing,
     .temporary = Temp::kLinkToTable},
    {.name = "WorkbookTemporaryReplacedByALinkToTheMemoFile",
     .scene =
         [] {
           write_far_memo();
           writefile("T.XLSX", "the previous workbook");
         },
     .run = Launch{"T", "T.XLSX"}.with_keys("y").delaying_creation(
         "openat", [] { swap_temporary(link_to_the_memo_file); }),
     .sheet = "T.XLSX",
     .status = kStatusFailed,
     .says = {"T.XLSX not written: the temporary was replaced during the run"},
     .left = Left::kAsBefore,
     .temporary = Temp::kLinkToMemo},
    // A text file (CSV) is written through the handle, as the worksheet is.
    {.name = "CsvTemporaryReplacedByALinkToTheTable",
     .scene = [] { writefile("T.CSV", "the previous file"); },
     .run = Launch{"T", "--format", "csv"}.with_keys("y").delaying(
         "fsync", 1, [] { swap_temporary(hard_link_to_the_table); }),
     .sheet = "T.CSV",
     .status = kStatusFailed,
     .says = {"T.CSV not written: the temporary was replaced during the run"},
     .left = Left::kAsBefore,
     .temporary = Temp::kLinkToTable},
    // The workbook is made whole only at the close, through a path the
    // pending file gives: its fsync failing commits nothing.
    {.name = "WorkbookFileSyncFails",
     .scene = [] { writefile("T.XLSX", "the previous workbook"); },
     .run = Launch{"T", "T.XLSX"}.with_keys("y").failing("fsync", 1, "EIO"),
     .sheet = "T.XLSX",
     .status = kStatusFailed,
     .says = {"T.XLSX not written: Input/output error"},
     .left = Left::kAsBefore},
    // Another process puts a file of its own under the temporary's name
    // while the worksheet's fsync waits: a second name of the table, a link
    // to the memo file, a file of its own, also where the file system has
    // no renameat2 (a second link, or a plain rename, then). The name is
    // checked to hold the file written after the rename and put back as it
    // was: the name free, or the previous worksheet in place. What the
    // other process put there is its own, and stays.
    {.name = "TemporaryReplacedByALinkToTheTable",
     .scene = [] {},
     .run = Launch{"T"}.delaying("fsync", 1, [] { swap_temporary(hard_link_to_the_table); }),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"T.WKS not written: the temporary was replaced during the run",
              "*** WKSCLOSE: error closing file: Temporary file replaced"},
     .left = Left::kNothing,
     .temporary = Temp::kLinkToTable},
    {.name = "TemporaryReplacedByALinkToTheMemoFile",
     .scene =
         [] {
           write_far_memo();
           writefile("T.WKS", "the previous worksheet");
         },
     .run = Launch{"T"}.with_keys("y").delaying("fsync", 1,
                                                [] { swap_temporary(link_to_the_memo_file); }),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"T.WKS not written: the temporary was replaced during the run"},
     .left = Left::kAsBefore,
     .temporary = Temp::kLinkToMemo},
    {.name = "TemporaryReplacedWithoutRenameat2",
     .scene = [] {},
     .run = Launch{"T"}
                .failing("renameat2", 1, "EINVAL", true)
                .delaying("fsync", 1, [] { swap_temporary(file_of_its_own); }),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"T.WKS not written: the temporary was replaced during the run"},
     .left = Left::kNothing,
     .temporary = Temp::kMeanwhile},
    {.name = "TemporaryReplacedWithoutRenameat2KeepsThePreviousWorksheet",
     .scene = [] { writefile("T.WKS", "the previous worksheet"); },
     .run = Launch{"T"}
                .with_keys("y")
                .failing("renameat2", 1, "EINVAL", true)
                .delaying("fsync", 1, [] { swap_temporary(file_of_its_own); }),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"T.WKS not written: the temporary was replaced during the run"},
     .left = Left::kAsBefore,
     .temporary = Temp::kMeanwhile},
    // The temporary's name cannot be removed once the worksheet has its
    // name: after the exchange it holds the previous worksheet, after a
    // second link (no renameat2) the new one. The worksheet is in place, so
    // the status stays; the screen says what is left and where.
    {.name = "PreviousWorksheetCannotBeRemoved",
     .scene = [] { writefile("T.WKS", "the previous worksheet"); },
     .run = Launch{"T"}.with_keys("y").failing("unlinkat", 1, "EIO"),
     .sheet = "T.WKS",
     .status = kStatusDone,
     .says = {"T.WKS is in place; the previous one could not be removed (Input/output error) and "
              "is left as ./.T.WKS.tabsheet-"},
     .left = Left::kWorksheet,
     .temporary = Temp::kPrevious},
    {.name = "SecondNameCannotBeRemoved",
     .scene = [] {},
     .run = Launch{"T"}.failing("renameat2", 1, "EINVAL", true).failing("unlinkat", 1, "EIO"),
     .sheet = "T.WKS",
     .status = kStatusDone,
     .says = {"T.WKS is in place; a second name of it could not be removed (Input/output error) "
              "and is left as ./.T.WKS.tabsheet-"},
     .left = Left::kWorksheet,
     .temporary = Temp::kSecondName},
    // A worksheet given up (a failed write) whose temporary cannot be
    // removed: not written, as before, and the screen says what is left.
    {.name = "UnfinishedWorksheetCannotBeRemoved",
     .scene = [] {},
     .run = Launch{"T"}.file_limit(kFileLimit).failing("unlinkat", 1, "EIO"),
     .sheet = "T.WKS",
     .status = kStatusFailed,
     .says = {"T.WKS not written: File too large",
              "The unfinished T.WKS could not be removed (Input/output error) and is left as "
              "./.T.WKS.tabsheet-"},
     .left = Left::kNothing,
     .temporary = Temp::kUnfinished},
    // The table's .CPG is part of the table, as its memo file is: never the
    // worksheet, whatever name reaches it, refused before the question.
    {.name = "CpgAsTheWorksheet",
     .scene = [] { writefile("T.CPG", "1252"); },
     .run = Launch{"T", "T.CPG"}.with_keys("y"),
     .sheet = "T.CPG",
     .status = kStatusStopped,
     .says = {"Input & Output file cannot be the same name!"},
     .left = Left::kAsBefore},
    {.name = "CpgInLowerCaseAsTheWorksheet",
     .scene = [] { writefile("T.CPG", "1252"); },
     .run = Launch{"t", "t.cpg"}.with_keys("y"),
     .sheet = "T.CPG",
     .status = kStatusStopped,
     .says = {"Input & Output file cannot be the same name!"},
     .left = Left::kAsBefore},
    {.name = "LinkToTheCpgAsTheWorksheet",
     .scene =
         [] {
           writefile("T.CPG", "1252");
           fs::create_symlink("T.CPG", "X.WKS");
         },
     .run = Launch{"T", "X"}.with_keys("y"),
     .sheet = "T.CPG",
     .status = kStatusStopped,
     .says = {"Input & Output file cannot be the same name!"},
     .left = Left::kAsBefore},
    {.name = "StandardOutputOntoTheCpg",
     .scene = [] { writefile("T.CPG", "1252"); },
     .run = Launch{"T", "/dev/stdout"}.output_into("T.CPG"),
     .sheet = "T.CPG",
     .status = kStatusStopped,
     .says = {"Input & Output file cannot be the same name!"},
     .left = Left::kAsBefore},
    // A .CPG made later would be read as the table's: its name is refused
    // even while there is none.
    {.name = "CpgNameAsTheWorksheet",
     .scene = [] {},
     .run = Launch{"T", "T.CPG"},
     .sheet = "T.CPG",
     .status = kStatusStopped,
     .says = {"Input & Output file cannot be the same name!"},
     .left = Left::kNothing},
    // A fault signal sent by another process while the names are exchanged,
    // after it put a file of its own under the temporary's name, waits for
    // the exchange and its check: the previous worksheet is put back, the
    // other process's file is not removed, then the signal ends the run.
    {.name = "FaultSignalSentDuringTheExchange",
     .scene = [] { writefile("T.WKS", "the previous worksheet"); },
     .run = Launch{"T"}.with_keys("y").delaying("renameat2", 1,
                                                [] {
                                                  swap_temporary(file_of_its_own);
                                                  if (const pid_t pid = await_call(SYS_renameat2))
                                                    ::kill(pid, SIGSEGV);
                                                }),
     .sheet = "T.WKS",
     .status = kStatusDone,
     .says = {},
     .left = Left::kAsBefore,
     .signal = SIGSEGV,
     .temporary = Temp::kMeanwhile},
    {.name = "SheetIsADirectory",
     .scene = [] { fs::create_directory("T.WKS"); },
     .run = Launch{"T"}.with_keys("y"),
     .sheet = "T.WKS",
     .status = kStatusStopped,
     .says = {"T.WKS: Is a directory", "Unable to open output file: T.WKS"},
     .left = Left::kAsBefore},
};

// What is at a path, as far as a fault may change it: the kind of entry,
// where a link points, and a regular file's bytes.
std::string state_of(const fs::path& p) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(p, ec);
  if (fs::is_symlink(st)) return "link to " + fs::read_symlink(p).string();
  if (fs::is_directory(st))
    return "folder of " + std::to_string(std::distance(fs::directory_iterator(p), {}));
  if (fs::is_regular_file(st)) return "file " + readfile(p);
  return "nothing";
}

constexpr long kMostErrorLines = 4;

// A build under the address sanitizer, whose handler of SIGSEGV, SIGBUS and
// SIGFPE reports a fault and exits.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Temporaries left in the working folder or in OUT.
std::vector<std::string> leftovers() {
  std::vector<std::string> out;
  for (const char* dir : {".", "OUT"}) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) continue;
    for (const std::string& name : tabsheet_test::temporaries(dir)) {
      out.push_back((fs::path(dir) / name).string());
    }
  }
  return out;
}

class FaultTest : public testing::TestWithParam<Fault> {
 protected:
  void SetUp() override {
    // Readable by the unprivileged user: the folder, the table, the program.
    fs::permissions(dir_.path(),
                    fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                        fs::perms::group_exec,
                    fs::perm_options::add);
    writefile("T.DBF", kTable);
  }
  void TearDown() override {
    for (const char* p : {"OUT", "OUT/T.WKS"}) {
      if (fs::exists(p))
        tabsheet_test::run("chattr -a -i " + tabsheet_test::quote(p) + " 2>/dev/null");
    }
    std::error_code ec;
    for (const char* p : {"T.DBF", "OUT"})
      fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
  }
  const std::string kTable = table(kFaultRecords, 2);
  apptest::ScratchDir dir_;
};

TEST_P(FaultTest, StopsOrFinishesSayingWhy) {
  const Fault& f = GetParam();
  cannot_stage.clear();
  f.scene();
  if (!cannot_stage.empty()) GTEST_SKIP() << f.name << " cannot be staged here: " << cannot_stage;
  const bool tablefile = fs::is_regular_file(fs::symlink_status("T.DBF"));
  const std::string table = tablefile ? readfile("T.DBF") : "";
  const std::string before = state_of(f.sheet);
  // Every other file beside it (the table, its memo file, its .CPG) keeps
  // its bytes, whatever the fault.
  std::vector<std::pair<std::string, std::string>> beside;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (fs::is_regular_file(fs::symlink_status(e.path())) && name != f.sheet && name[0] != '.') {
      beside.emplace_back(name, readfile(e.path()));
    }
  }

  const Outcome o = run_program(f.run);
  if (!o.cannot.empty()) GTEST_SKIP() << f.name << " cannot be staged here: " << o.cannot;
  if (f.run.unprivileged && ::geteuid() != 0 && f.status == 1 && o.wstatus == 0) {
    GTEST_SKIP() << "permission bits do not bind this user";
  }

  EXPECT_EQ(o.missed, std::vector<std::string>{}) << "injections that were never made";
  if (f.signal != 0) {
    // A sanitizer's own handler of the fault reports it and exits instead.
    EXPECT_TRUE((WIFSIGNALED(o.wstatus) && WTERMSIG(o.wstatus) == f.signal) ||
                (kSanitized && WIFEXITED(o.wstatus) && WEXITSTATUS(o.wstatus) != 0))
        << (WIFEXITED(o.wstatus) ? "exited with " + std::to_string(WEXITSTATUS(o.wstatus))
                                 : "ended by signal " + std::to_string(WTERMSIG(o.wstatus)))
        << "\n"
        << o.out << o.err;
  } else {
    ASSERT_TRUE(WIFEXITED(o.wstatus)) << "ended by signal " << WTERMSIG(o.wstatus);
    EXPECT_EQ(WEXITSTATUS(o.wstatus), f.status) << o.out << o.err;
  }
  for (const std::string& text : f.says) {
    EXPECT_TRUE(o.out.find(text) != std::string::npos || o.err.find(text) != std::string::npos)
        << "missing \"" << text << "\" in\n--- standard output\n"
        << o.out << "--- standard error\n"
        << o.err;
  }
  if (tablefile) {
    fs::permissions("T.DBF", fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(readfile("T.DBF"), table) << "the table changed";
  }
  // (A file the second process moves away itself is no more there.)
  for (const auto& [name, bytes] : beside) {
    if (fs::exists(fs::symlink_status(name))) {
      EXPECT_TRUE(readfile(name) == bytes) << name << " changed";
    }
  }
  switch (f.left) {
    case Left::kNothing:
      EXPECT_EQ(state_of(f.sheet), "nothing");
      break;
    case Left::kAsBefore:
      EXPECT_EQ(state_of(f.sheet), before);
      break;
    case Left::kWorksheet:
      EXPECT_TRUE(hardtest::wellformed(readfile(f.sheet)));
      break;
    case Left::kMeanwhile:
      EXPECT_EQ(state_of(f.sheet), std::string("file ") + kMeanwhileBytes);
      break;
  }
  // The first failed write ends the run: a few lines, not one per cell (the
  // screen's own are there too when standard output carries the worksheet).
  if (f.signal == 0 && f.run.output.empty()) {
    EXPECT_LE(std::count(o.err.begin(), o.err.end(), '\n'), kMostErrorLines) << o.err;
  }
  const std::vector<std::string> left = leftovers();
  if (f.temporary == Temp::kNone) {
    EXPECT_EQ(left, std::vector<std::string>{});
    return;
  }
  // Exactly one name is left beside the worksheet, holding what it should.
  ASSERT_EQ(left.size(), 1u) << testing::PrintToString(left);
  std::error_code ec;
  switch (f.temporary) {
    case Temp::kLinkToTable:
      EXPECT_TRUE(fs::equivalent(left[0], "T.DBF", ec)) << "not the table";
      break;
    case Temp::kLinkToMemo:
      EXPECT_EQ(state_of(left[0]), "link to T.DBT");
      break;
    case Temp::kMeanwhile:
      EXPECT_EQ(state_of(left[0]), std::string("file ") + kMeanwhileBytes);
      break;
    case Temp::kPrevious:
      EXPECT_EQ(state_of(left[0]), "file the previous worksheet");
      break;
    case Temp::kSecondName:
      EXPECT_TRUE(fs::equivalent(left[0], f.sheet, ec)) << "not the worksheet";
      break;
    case Temp::kUnfinished:
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(left[0])));
      break;
    case Temp::kNone:
      break;
  }
  if (f.temporary == Temp::kLinkToTable || f.temporary == Temp::kLinkToMemo ||
      f.temporary == Temp::kMeanwhile) {
    return;
  }
  // What the program could not remove, a later run that lists the folder
  // (to find "t" as T.DBF) removes, once it is no longer new; that run
  // stops at once (the table named as the worksheet) and the worksheet
  // stays as it is.
  const std::string sheet = state_of(f.sheet);
  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, left[0].c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
  const Outcome later = run_program(Launch{"t", "T.DBF"});
  EXPECT_EQ(WEXITSTATUS(later.wstatus), 1) << later.out << later.err;
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  EXPECT_EQ(state_of(f.sheet), sheet);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

// Every fault signal, sent by another process (kill) the moment the
// temporary is created, before the program has recorded it: it waits for
// the end of the creation, so that the handler finds the temporary and
// removes it.
std::vector<Fault> sent_at_creation() {
  struct Sent {
    const char* name;
    int sig;
  };
  static constexpr Sent kSent[] = {
      {"SentSegvAtTheCreation", SIGSEGV}, {"SentBusAtTheCreation", SIGBUS},
      {"SentFpeAtTheCreation", SIGFPE},   {"SentIllAtTheCreation", SIGILL},
      {"SentAbrtAtTheCreation", SIGABRT}, {"SentTrapAtTheCreation", SIGTRAP},
      {"SentSysAtTheCreation", SIGSYS},
  };
  std::vector<Fault> faults;
  for (const Sent& s : kSent) {
    const int sig = s.sig;
    faults.push_back({.name = s.name,
                      .scene = [] {},
                      .run = Launch{"T"}.delaying_creation("openat",
                                                           [sig] {
                                                             if (!await_temporary()) return;
                                                             if (const pid_t pid =
                                                                     await_call(SYS_openat))
                                                               ::kill(pid, sig);
                                                           }),
                      .sheet = "T.WKS",
                      .status = kStatusDone,
                      .says = {},
                      .left = Left::kNothing,
                      .signal = sig});
  }
  return faults;
}

INSTANTIATE_TEST_SUITE_P(SentFaults, FaultTest, testing::ValuesIn(sent_at_creation()),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Signals under a pseudo-terminal

// The settings the terminal has, as stty -g prints them: every flag and
// every control character.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

enum class During { kQuestion, kRecords };

struct Interrupt {
  const char* name;
  int sig;
  During during;
  bool previous;  // a worksheet exists before the run (answered Y for the records)
};

void PrintTo(const Interrupt& i, std::ostream* os) {
  *os << i.name;
}

// Enough records that the copy is still going when the signal comes, in
// the row range the worksheet has, and as many fields as it has columns: a
// record costs little, so the table is as large as a worksheet can be.
constexpr std::uint32_t kManyRecords = 8000;
constexpr int kManyGroups = 85;

class InterruptTest : public testing::TestWithParam<Interrupt> {
 protected:
  apptest::ScratchDir dir_;
};

bool echo_off(const termios& t) {
  return (t.c_lflag & (ECHO | ICANON)) == 0;
}
bool keys_raw(const termios& t) {
  return echo_off(t) && (t.c_lflag & ISIG) == 0;
}

TEST_P(InterruptTest, EndsByTheSignalAndRestoresTheTerminal) {
  const Interrupt& i = GetParam();
  const bool question = i.during == During::kQuestion;
  const std::string tablebytes = question ? table(3, 1) : table(kManyRecords, kManyGroups);
  const std::string oldsheet = "an older worksheet";
  writefile("T.DBF", tablebytes);
  if (i.previous) writefile("T.WKS", oldsheet);

  // An 80 x 25 terminal.
  tabsheet_test::PtyChild child({kProgram, "T"}, {{"TERM", "xterm"}, no_leak_check()});
  ASSERT_TRUE(child.started()) << "no pseudo-terminal";
  if (i.previous) {
    ASSERT_TRUE(child.await("overwrite (Y/N)? ")) << child.shown();
    // While the program waits for a key, Ctrl-C is a key like any other.
    EXPECT_TRUE(child.await_settings(keys_raw)) << "the terminal is not in raw mode";
    if (!question) child.type("y");
  }
  if (!question) {
    ASSERT_TRUE(child.await("records copied...")) << child.shown();
    EXPECT_TRUE(echo_off(child.now())) << "keys typed during the copy would be echoed";
  }
  child.signal(i.sig);
  const int status = child.wait_exit();

  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == i.sig)
      << (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                            : "ended by signal " + std::to_string(WTERMSIG(status)));
  EXPECT_TRUE(same_settings(child.now(), child.before()))
      << "the terminal's settings were not restored";
  EXPECT_EQ(readfile("T.DBF"), tablebytes) << "the table changed";
  // The worksheet is all or nothing: the previous one stays byte for byte,
  // or there is none; no temporary is left beside it.
  if (i.previous) {
    EXPECT_EQ(readfile("T.WKS"), oldsheet) << "the previous worksheet was touched";
  } else {
    EXPECT_FALSE(fs::exists("T.WKS")) << "a partial worksheet was left";
  }
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

const Interrupt kInterrupts[] = {
    {.name = "TermDuringQuestion", .sig = SIGTERM, .during = During::kQuestion, .previous = true},
    {.name = "IntDuringQuestion", .sig = SIGINT, .during = During::kQuestion, .previous = true},
    {.name = "TermDuringRecords", .sig = SIGTERM, .during = During::kRecords, .previous = false},
    {.name = "IntDuringRecords", .sig = SIGINT, .during = During::kRecords, .previous = false},
    {.name = "TermDuringRecordsKeepsThePrevious",
     .sig = SIGTERM,
     .during = During::kRecords,
     .previous = true},
    {.name = "HupDuringRecordsKeepsThePrevious",
     .sig = SIGHUP,
     .during = During::kRecords,
     .previous = true},
    // Every signal whose default ends the process.
    {.name = "QuitDuringRecords", .sig = SIGQUIT, .during = During::kRecords, .previous = false},
    {.name = "Usr1DuringRecordsKeepsThePrevious",
     .sig = SIGUSR1,
     .during = During::kRecords,
     .previous = true},
    {.name = "PwrDuringRecords", .sig = SIGPWR, .during = During::kRecords, .previous = false},
    {.name = "IoDuringRecords", .sig = SIGIO, .during = During::kRecords, .previous = false},
    {.name = "StkfltDuringRecords",
     .sig = SIGSTKFLT,
     .during = During::kRecords,
     .previous = false},
    {.name = "FirstRealTimeDuringRecords",
     .sig = SIGRTMIN,
     .during = During::kRecords,
     .previous = false},
    {.name = "LastRealTimeDuringRecordsKeepsThePrevious",
     .sig = SIGRTMAX,
     .during = During::kRecords,
     .previous = true},
};

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, testing::ValuesIn(kInterrupts),
                         [](const auto& p) { return std::string(p.param.name); });

// A link planted under the worksheet's name while the question waits: the
// answer was about the file that was there, so nothing is replaced, neither
// the file asked about nor the one the link names.
TEST(NameChangeTest, ALinkPlantedDuringTheQuestionReplacesNothing) {
  const apptest::ScratchDir dir;
  const std::string tablebytes = table(3, 1);
  writefile("T.DBF", tablebytes);
  writefile("T.WKS", "the worksheet asked about");
  writefile("ELSEWHERE", "a file nobody was asked about");
  tabsheet_test::PtyChild child({kProgram, "T"}, {{"TERM", "xterm"}});
  ASSERT_TRUE(child.started()) << "no pseudo-terminal";
  ASSERT_TRUE(child.await("overwrite (Y/N)? ")) << child.shown();
  fs::rename("T.WKS", "ASKED");
  fs::create_symlink("ELSEWHERE", "T.WKS");
  child.type("y");
  const int status = child.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kStatusFailed) << child.shown();
  EXPECT_NE(child.shown().find("the name changed during the run"), std::string::npos)
      << child.shown();
  EXPECT_EQ(readfile("ASKED"), "the worksheet asked about");
  EXPECT_EQ(readfile("ELSEWHERE"), "a file nobody was asked about");
  EXPECT_EQ(state_of("T.WKS"), "link to ELSEWHERE");
  EXPECT_EQ(readfile("T.DBF"), tablebytes);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A signal that comes the moment the temporary exists (strace sends it
// after the lock that follows its creation) finds it recorded: the run ends
// by the signal and leaves no temporary.
TEST(SignalAtCreationTest, LeavesNoTemporary) {
  const apptest::ScratchDir dir;
  writefile("T.DBF", table(kFaultRecords, 2));
  const Outcome o = run_program(Launch{"T"}.signalled_at("flock", 1, "SIGTERM"));
  if (!o.cannot.empty()) GTEST_SKIP() << o.cannot;
  EXPECT_EQ(o.missed, std::vector<std::string>{});
  EXPECT_TRUE(WIFSIGNALED(o.wstatus) && WTERMSIG(o.wstatus) == SIGTERM) << o.out << o.err;
  EXPECT_EQ(state_of("T.WKS"), "nothing");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A signal while the workbook is zipped (strace sends it after the third of
// the writer's own temporaries is unlinked, inside workbook_close) ends the
// run by the signal: the previous workbook stays byte for byte, and neither
// the pending file nor any temporary of the writer's is left.
TEST(SignalDuringTheWorkbookTest, KeepsThePreviousWorkbook) {
  const apptest::ScratchDir dir;
  writefile("T.DBF", table(kFaultRecords, 2));
  writefile("T.XLSX", "the previous workbook");
  const Outcome o =
      run_program(Launch{"T", "T.XLSX"}.with_keys("y").signalled_at("unlink", 3, "SIGTERM"));
  if (!o.cannot.empty()) GTEST_SKIP() << o.cannot;
  EXPECT_TRUE(WIFSIGNALED(o.wstatus) && WTERMSIG(o.wstatus) == SIGTERM) << o.out << o.err;
  EXPECT_EQ(state_of("T.XLSX"), "file the previous workbook");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"T.DBF", "T.XLSX"}));
}

// A run killed outright (SIGKILL) leaves its temporary, under a name that
// says whose it is. The next run that lists the folder anyway (to find
// "t.DBF" as T.DBF) removes it, and only it: never a temporary whose lock a
// running process holds, another user's, a new one, or a name not of the
// program's.
TEST(LeftoverTest, AKilledRunsTemporaryIsRemovedByTheNextRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's temporary needs root to be made";
  const apptest::ScratchDir dir;
  const std::string tablebytes = table(kManyRecords, kManyGroups);
  writefile("T.DBF", tablebytes);
  writefile("T.WKS", "the previous worksheet");
  {
    tabsheet_test::PtyChild child({kProgram, "T"}, {{"TERM", "xterm"}});
    ASSERT_TRUE(child.started()) << "no pseudo-terminal";
    ASSERT_TRUE(child.await("overwrite (Y/N)? ")) << child.shown();
    child.type("y");
    ASSERT_TRUE(child.await("records copied...")) << child.shown();
    child.signal(SIGKILL);
    child.wait_exit();
  }
  const std::vector<std::string> left = tabsheet_test::temporaries(".");
  ASSERT_EQ(left.size(), 1u) << "a killed run leaves its temporary";
  EXPECT_EQ(left[0].rfind(".T.WKS.tabsheet-", 0), 0u) << left[0];
  // Others beside it, all older than a moment.
  const char* held = ".T.WKS.tabsheet-held00";
  const char* theirs = ".T.WKS.tabsheet-their0";
  const char* other = ".T.WKS.other0";
  for (const char* name : {held, theirs, other}) writefile(name, "not this run's");
  ASSERT_EQ(::chown(theirs, kNobody, kNobody), 0);
  const int lock = ::open(held, O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  for (const std::string& name :
       {left[0], std::string(held), std::string(theirs), std::string(other)})
    ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);

  const Outcome o = run_program(Launch{"t"}.with_keys("n"));
  ASSERT_TRUE(o.cannot.empty()) << o.cannot;
  EXPECT_EQ(WEXITSTATUS(o.wstatus), 1) << o.out << o.err;
  ::close(lock);
  EXPECT_EQ(tabsheet_test::temporaries("."), (std::vector<std::string>{other, held, theirs}));
  EXPECT_EQ(readfile("T.WKS"), "the previous worksheet");
  EXPECT_EQ(readfile("T.DBF"), tablebytes);
}

// A FIFO named as the worksheet is written as it is named (no suffix, not
// upper-cased): whatever reads it gets the whole worksheet, and no file is
// made beside it. A reader that goes
// away before the end leaves a worksheet nobody received: not reported as
// written. With no reader at all the run waits a bounded time, then stops.
TEST(PipeTest, AFifoIsWrittenAsItIs) {
  const apptest::ScratchDir dir;
  // More than a pipe holds, so the writer is still writing when a reader
  // goes away.
  writefile("T.DBF", table(kLargeRecords, 2));
  ASSERT_EQ(::mkfifo("out", 0600), 0);  // a name no suffix is added to
  struct Case {
    const char* what;
    long keep;  // bytes the reader takes before it goes away; -1: all
    int status;
    const char* says;
  };
  const Case cases[] = {
      {.what = "a reader of everything",
       .keep = -1,
       .status = kStatusDone,
       .says = "2000 records copied..."},
      {.what = "a reader that goes away",
       .keep = 10,
       .status = kStatusFailed,
       .says = "out not written: Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got;
    std::thread reader([&] {
      const int fd = ::open("out", O_RDONLY | O_CLOEXEC);
      char buf[4096];
      ssize_t n;
      while ((c.keep < 0 || static_cast<long>(got.size()) < c.keep) &&
             (n = ::read(fd, buf, sizeof buf)) > 0) {
        got.append(buf, static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
    const Outcome o = run_program(Launch{"T", "out"});
    reader.join();
    ASSERT_TRUE(o.cannot.empty()) << o.cannot;
    EXPECT_TRUE(WIFEXITED(o.wstatus) && WEXITSTATUS(o.wstatus) == c.status) << o.out << o.err;
    EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << o.out << o.err;
    if (c.status == 0) {
      EXPECT_TRUE(hardtest::wellformed(got));
    }
    EXPECT_EQ(tabsheet_test::names("."), (std::vector<std::string>{"T.DBF", "out"}));
  }
  const Outcome o = run_program(Launch{"T", "out"});
  EXPECT_TRUE(WIFEXITED(o.wstatus) && WEXITSTATUS(o.wstatus) == 1) << o.out << o.err;
  EXPECT_NE(o.out.find("Unable to open output file: out"), std::string::npos) << o.out;
}

// Standard output named as the worksheet (/dev/stdout) is written through
// its descriptor, whatever it is: a pipe, a file the shell made, never a
// terminal; the screen then goes to standard error, and a worksheet that
// nobody received is not reported as written.
TEST(StdoutTest, StandardOutputAsTheWorksheet) {
  const apptest::ScratchDir dir;
  writefile("T.DBF", table(kFaultRecords, 2));
  tabsheet_test::Spawn piped;
  piped.argv = {kProgram, "T", "/dev/stdout"};
  const tabsheet_test::Finished p = tabsheet_test::spawn(piped);
  EXPECT_EQ(p.status(), 0) << p.err;
  EXPECT_TRUE(hardtest::wellformed(p.out));
  EXPECT_NE(p.err.find("200 records copied..."), std::string::npos) << p.err;

  const tabsheet_test::Ran shell = tabsheet_test::run(
      tabsheet_test::quote(kProgram) + " T /dev/stdout > x.wks 2> screen </dev/null");
  EXPECT_EQ(shell.status, 0);
  EXPECT_TRUE(hardtest::wellformed(readfile("x.wks")));
  EXPECT_NE(readfile("screen").find("200 records copied..."), std::string::npos);
  EXPECT_EQ(tabsheet_test::names("."), (std::vector<std::string>{"T.DBF", "screen", "x.wks"}));

  tabsheet_test::Spawn gone = piped;
  gone.argv = {kProgram, "T", "/dev/stdout"};
  gone.close_output = true;
  const tabsheet_test::Finished g = tabsheet_test::spawn(gone);
  // No reader from the start: not even the first record goes out, so the
  // worksheet is never created (a reader gone later: the FIFO test, 255).
  EXPECT_EQ(g.status(), 1) << g.err;
  EXPECT_NE(g.err.find("Broken pipe"), std::string::npos) << g.err;
  EXPECT_NE(g.err.find("Unable to open output file: /dev/stdout"), std::string::npos) << g.err;

  tabsheet_test::PtyChild terminal({kProgram, "T", "/dev/stdout"}, {{"TERM", "xterm"}});
  ASSERT_TRUE(terminal.started()) << "no pseudo-terminal";
  const int status = terminal.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << terminal.shown();
  EXPECT_NE(terminal.shown().find("/dev/stdout is a terminal"), std::string::npos)
      << terminal.shown();
  EXPECT_EQ(tabsheet_test::names("."), (std::vector<std::string>{"T.DBF", "screen", "x.wks"}));
}

}  // namespace
