#include "TestKit.h"
#include "support/Brennvale_Kernel.h"
#include "support/Brennvale_Libraries.h"
#include "support/Brennvale_MessageBox.h"
#include "support/Brennvale_Paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if __has_include(<gnu/lib-names.h>)
#include <gnu/lib-names.h>
#endif
#ifndef LIBM_SO
#define LIBM_SO "libm.so"
#endif
#ifndef LIBRESOLV_SO
#define LIBRESOLV_SO "libresolv.so"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Pieces = std::vector<std::string>;
using qm_test::TScopedEnv;

// A fresh folder, removed with its contents afterwards; its name is the
// physical one, as the current folder reports it.
class TTempFolder {
  public:
    TTempFolder() {
        std::string Pattern = (fs::temp_directory_path() / "qm-toolz-XXXXXX").string();
        if (mkdtemp(Pattern.data()) != nullptr)
            Path = fs::canonical(Pattern).string();
    }
    ~TTempFolder() {
        std::error_code Ignored;
        fs::remove_all(Path, Ignored);
    }
    std::string Path;
};

class TScopedCurrentFolder {
  public:
    explicit TScopedCurrentFolder(const std::string& Folder) : Saved(fs::current_path()) {
        fs::current_path(Folder);
    }
    ~TScopedCurrentFolder() { fs::current_path(Saved); }

  private:
    fs::path Saved;
};

mode_t ModeOf(const std::string& Path) {
    struct stat Info {};
    return stat(Path.c_str(), &Info) == 0 ? (Info.st_mode & 07777) : 0;
}

using TPathFunction = std::string (*)(const std::string&);

struct TPathCase {
    const char* Function;
    TPathFunction Call;
    std::string Input;
    std::string Expected;
};

TEST(PathHelpers, TableOfCases) {
    const bool Backslash = BackslashSeparatesFolders;
    const TPathCase Cases[] = {
        // Folders only where the platform separates them with a backslash.
        {"Directory", GetFileDirectory, "C:\\Videos\\clip.avs",
         Backslash ? "C:\\Videos" : "C:\\Videos\\clip.avs"},
        {"Directory", GetFileDirectory, "C:\\", Backslash ? "C:" : "C:\\"},
        {"Directory", GetFileDirectory, "C:/Videos/clip.avs", "C:/Videos"},
        {"Directory", GetFileDirectory, "clip.avs", "clip.avs"},
        {"Directory", GetFileDirectory, "C:clip.avs", "C:clip.avs"},
        {"Directory", GetFileDirectory, "", ""},
        {"Directory", GetFileDirectory, "/home/anna/clip.avs", "/home/anna"},
        {"Directory", GetFileDirectory, "/clip.avs", ""},
        {"Directory", GetFileDirectory, "/", ""},
        {"Directory", GetFileDirectory, "videos/", "videos"},
        {"Directory", GetFileDirectory, "a\\b/c", "a\\b"},
        {"Directory", GetFileDirectory, "/v/back\\slash.mkv", Backslash ? "/v/back" : "/v"},
        {"Directory", GetFileDirectory, "/v/sub\\", Backslash ? "/v/sub" : "/v"},
        {"Directory", GetFileDirectory, "back\\slash.mkv", Backslash ? "back" : "back\\slash.mkv"},
        {"NamePart", GetFileNamePart, "C:\\Videos\\clip.avs",
         Backslash ? "clip.avs" : "C:\\Videos\\clip.avs"},
        // A drive name only where the platform has drives.
        {"NamePart", GetFileNamePart, "C:clip.avs", ColonEndsDrive ? "clip.avs" : "C:clip.avs"},
        {"NamePart", GetFileNamePart, "/v/take 12:30.mkv",
         ColonEndsDrive ? "30.mkv" : "take 12:30.mkv"},
        {"NamePart", GetFileNamePart, "C:\\Videos\\", Backslash ? "" : "C:\\Videos\\"},
        {"NamePart", GetFileNamePart, "/v/back\\slash.mkv",
         Backslash ? "slash.mkv" : "back\\slash.mkv"},
        {"NamePart", GetFileNamePart, "/home/anna/clip.avs", "clip.avs"},
        {"NamePart", GetFileNamePart, "/home/anna/", ""},
        {"NamePart", GetFileNamePart, "clip", "clip"},
        {"NamePart", GetFileNamePart, "", ""},
        {"BaseName", GetFileBaseName, "D:\\a\\movie.final.avs",
         Backslash ? "movie.final" : "D:\\a\\movie.final"},
        {"BaseName", GetFileBaseName, "D:\\a\\.avs", Backslash ? ".avs" : "D:\\a\\"},
        {"BaseName", GetFileBaseName, "D:\\a\\name.", Backslash ? "name" : "D:\\a\\name"},
        {"BaseName", GetFileBaseName, "/v/back\\slash.mkv", Backslash ? "slash" : "back\\slash"},
        {"BaseName", GetFileBaseName, "/srv/a.b/clip", "clip"},
        {"BaseName", GetFileBaseName, "/home/anna/.config", ".config"},
        {"BaseName", GetFileBaseName, "/home/jörg/vidéo.mkv", "vidéo"},
        {"BaseName", GetFileBaseName, "", ""},
        {"Extension", GetFileExtension, "D:\\a\\clip.AVS", "AVS"},
        {"Extension", GetFileExtension, "D:\\a\\clip", Backslash ? "clip" : "D:\\a\\clip"},
        {"Extension", GetFileExtension, "D:\\a\\.avs", Backslash ? ".avs" : "avs"},
        {"Extension", GetFileExtension, "/v/x.avs\\y", Backslash ? "y" : "avs\\y"},
        {"Extension", GetFileExtension, "D:\\a\\clip.", ""},
        {"Extension", GetFileExtension, "/srv/a.b/clip", "clip"},
        {"Extension", GetFileExtension, "/srv/x.tar.gz", "gz"},
        {"Extension", GetFileExtension, "/home/jörg/vidéo.mkv", "mkv"},
        {"Extension", GetFileExtension, "", ""},
    };
    for (const TPathCase& Case : Cases)
        EXPECT_EQ(Case.Call(Case.Input), Case.Expected)
            << Case.Function << "(" << Case.Input << ")";
}

class FullFilePath : public ::testing::Test {
  protected:
    TTempFolder Temp;
};

TEST_F(FullFilePath, ResolvesTextuallyAgainstTheCurrentFolder) {
    ASSERT_FALSE(Temp.Path.empty());
    fs::create_directories(Temp.Path + "/sub/deep");
    fs::create_directory_symlink(Temp.Path + "/sub/deep", Temp.Path + "/link");
    TScopedCurrentFolder Here(Temp.Path);
    const std::string C = Temp.Path;
    const std::string Parent = GetFileDirectory(C);

    const std::pair<std::string, std::string> Cases[] = {
        {"clip.avs", C + "/clip.avs"},
        {"./clip.avs", C + "/clip.avs"},
        {"sub/../clip.avs", C + "/clip.avs"},
        {"../clip.avs", Parent + "/clip.avs"},
        {"missing/clip.avs", C + "/missing/clip.avs"},
        {".", C},
        {"..", Parent},
        {"sub/", C + "/sub/"},
        {"sub//deep/.", C + "/sub/deep"},
        // The link is not followed: its ".." is the folder holding the link.
        {"link/..", C},
        // A backslash is part of a name, so "..\\" climbs nowhere.
        {"back\\slash.mkv", C + "/back\\slash.mkv"},
        {"sub\\..\\clip.avs", C + "/sub\\..\\clip.avs"},
        {"/a/./b/../c", "/a/c"},
        {"//a//b", "/a/b"},
        {"/a/b/", "/a/b/"},
        {"/..", "/"},
        {"/", "/"},
        {"../../../../../../../../../../..", "/"},
        {"", ""},
        {std::string("clip\0.avs", 9), ""},
    };
    for (const auto& [Input, Expected] : Cases)
        EXPECT_EQ(GetFullFilePath(Input), Expected) << "input " << Input;
}

TEST_F(FullFilePath, EmptyWhenTheCurrentFolderIsGone) {
    const std::string Gone = Temp.Path + "/gone";
    fs::create_directory(Gone);
    TScopedCurrentFolder Here(Gone);
    fs::remove(Gone);
    EXPECT_EQ(GetFullFilePath("clip.avs"), "");
    EXPECT_EQ(GetFullFilePath("/srv/clip.avs"), "/srv/clip.avs");
}

TEST(Folders, FilesAndFoldersExistAsWhatTheyAre) {
    const qm_test::TTempDir Dir("qm exists ");
    const std::string File = Dir / "clip.avs", Folder = Dir / "sub";
    qm_test::WriteFile(File, "");
    fs::create_directory(Folder);
    fs::create_symlink(File, Dir / "to file");
    fs::create_symlink(Folder, Dir / "to folder");
    fs::create_symlink(Dir / "missing", Dir / "broken");
    const std::tuple<std::string, bool, bool> Cases[] = {
        {File, true, false},
        {Folder, false, true},
        {Dir / "to file", true, false},
        {Dir / "to folder", false, true},
        {Dir / "broken", false, false},
        {Dir / "missing", false, false},
        {"", false, false},
    };
    for (const auto& [Name, IsFile, IsFolder] : Cases) {
        EXPECT_EQ(FileExists(Name), IsFile) << Name;
        EXPECT_EQ(DirectoryExists(Name), IsFolder) << Name;
    }
}

// The check for an output folder looks at GetFileDirectory of the name.
TEST(Folders, NameWithABackslashLiesInItsRealFolder) {
    const qm_test::TTempDir Dir("qm back ");
    for (const char* Name : {"back\\slash.mkv", "sub\\", "a\\b\\c.avs"}) {
        const std::string Path = Dir / Name;
        ASSERT_TRUE(qm_test::WriteFile(Path, "x")) << Path;
        EXPECT_EQ(GetFileDirectory(Path), Dir.Path().string()) << Path;
        EXPECT_TRUE(DirectoryExists(GetFileDirectory(Path))) << Path;
        EXPECT_EQ(GetFileNamePart(Path), Name);
    }
}

TEST(Folders, AppDirectoryIsTheFolderOfThisProgram) {
    EXPECT_EQ(GetAppDirectory(), fs::canonical(QM_TEST_BIN_DIR).string());
}

TEST(Folders, TempFolderFromTmpdir) {
    const std::pair<std::optional<std::string>, std::string> Cases[] = {
        {std::nullopt, "/tmp"}, {"", "/tmp"},   {"/var/tmp/", "/var/tmp"},
        {"/data/t", "/data/t"}, {"/x//", "/x"}, {"/", "?"},
    };
    for (const auto& [Value, Expected] : Cases) {
        TScopedEnv Env;
        Env.Set("TMPDIR", Value);
        EXPECT_EQ(GetTempFolder(), Expected) << "TMPDIR=" << Value.value_or("(unset)");
    }
}

class SpecialFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Temp.Path.empty());
        SavedMask = umask(022);
    }
    void TearDown() override { umask(SavedMask); }

    TTempFolder Temp;
    TScopedEnv Env;
    mode_t SavedMask = 0;
};

TEST_F(SpecialFolder, ConfigHomeIsCreatedPrivate) {
    Env.Set("XDG_CONFIG_HOME", Temp.Path + "/a/cfg/");
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), Temp.Path + "/a/cfg");
    EXPECT_EQ(ModeOf(Temp.Path + "/a"), 0700u);
    EXPECT_EQ(ModeOf(Temp.Path + "/a/cfg"), 0700u);
}

TEST_F(SpecialFolder, ExistingConfigHomeKeepsItsMode) {
    const std::string Folder = Temp.Path + "/cfg";
    mkdir(Folder.c_str(), 0755);
    Env.Set("XDG_CONFIG_HOME", Folder);
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), Folder);
    EXPECT_EQ(ModeOf(Folder), 0755u);
}

TEST_F(SpecialFolder, HomeConfigWhenConfigHomeIsUnsetEmptyOrRelative) {
    const std::optional<std::string> ConfigHomes[] = {std::nullopt, "", "relative/cfg"};
    for (const auto& ConfigHome : ConfigHomes) {
        fs::remove_all(Temp.Path + "/.config");
        Env.Set("XDG_CONFIG_HOME", ConfigHome);
        Env.Set("HOME", Temp.Path + "/");
        EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), Temp.Path + "/.config")
            << "XDG_CONFIG_HOME=" << ConfigHome.value_or("(unset)");
        EXPECT_EQ(ModeOf(Temp.Path + "/.config"), 0700u);
    }
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(SpecialFolder, UnknownWhenNoFolderCanBeHad) {
    Env.Set("XDG_CONFIG_HOME", std::nullopt);
    Env.Set("HOME", std::nullopt);
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), "?");
    Env.Set("HOME", "");
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), "?");

    // A file stands where the folder should be created.
    const std::string File = Temp.Path + "/file";
    std::ofstream(File) << "x";
    Env.Set("XDG_CONFIG_HOME", File);
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), "?");
    Env.Set("XDG_CONFIG_HOME", File + "/cfg");
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), "?");

    // Only the application-data folder is known.
    Env.Set("XDG_CONFIG_HOME", Temp.Path);
    EXPECT_EQ(GetSpecialFolder(5), "?");
}

TEST_F(SpecialFolder, UserFoldersAreTheProgramsOwnUnderEachBase) {
    const struct {
        TUserFolder Kind;
        const char* Variable;
        const char* Default; // under $HOME
    } Kinds[] = {
        {TUserFolder::Config, "XDG_CONFIG_HOME", "/.config"},
        {TUserFolder::State, "XDG_STATE_HOME", "/.local/state"},
        {TUserFolder::Cache, "XDG_CACHE_HOME", "/.cache"},
    };
    Env.Set("HOME", Temp.Path);
    for (const auto& Kind : Kinds) {
        SCOPED_TRACE(Kind.Variable);
        Env.Set(Kind.Variable, std::nullopt);
        const std::string Default = Temp.Path + Kind.Default + "/quellmark";
        EXPECT_EQ(GetUserFolder(Kind.Kind), Default);
        EXPECT_EQ(ModeOf(Default), 0700u);
        Env.Set(Kind.Variable, "relative");
        EXPECT_EQ(GetUserFolder(Kind.Kind), Default);
        Env.Set(Kind.Variable, Temp.Path + "/set/" + Kind.Variable + "/");
        EXPECT_EQ(GetUserFolder(Kind.Kind), Temp.Path + "/set/" + Kind.Variable + "/quellmark");
        // A file where the program's folder belongs.
        std::ofstream(Temp.Path + "/set/" + Kind.Variable + "/quellmark2") << "x";
        Env.Set(Kind.Variable, Temp.Path + "/set/" + Kind.Variable + "/quellmark2");
        EXPECT_EQ(GetUserFolder(Kind.Kind), "?");
        Env.Set(Kind.Variable, std::nullopt);
    }
    Env.Set("HOME", std::nullopt);
    EXPECT_EQ(GetUserFolder(TUserFolder::Cache), "?");
}

TEST(SplitByChars, TableOfCases) {
    const std::tuple<std::string, std::string, Pieces> Cases[] = {
        {", ", "a, b,,c ", {"a", "b", "c"}},
        {".", "", {}},
        {".", "...", {}},
        {".", "1.2.3", {"1", "2", "3"}},
        {",", ",a,", {"a"}},
        {" \t", "x\ty  z", {"x", "y", "z"}},
        {"", "a b", {"a b"}},
        {" ", "jörg  ü", {"jörg", "ü"}},
    };
    for (const auto& [Separators, Text, Expected] : Cases)
        EXPECT_EQ(SplitByChars(Separators, Text), Expected) << "text " << Text;
}

bool IsLoaded(const char* Library) {
    void* Handle = dlopen(Library, RTLD_NOW | RTLD_NOLOAD);
    if (Handle != nullptr)
        dlclose(Handle);
    return Handle != nullptr;
}

TEST(RuntimeBinding, LoadFindAndFree) {
    void* Library = nullptr;
    void* Proc = nullptr;
    LoadLibraryOnce(Library, LIBM_SO);
    ASSERT_NE(Library, nullptr);
    GetProcOnce(Library, "cos", Proc);
    ASSERT_NE(Proc, nullptr);
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(Proc)(0.0), 1.0);
    FreeLibraryOnce(Library);
    EXPECT_EQ(Library, nullptr);
    FreeLibraryOnce(Library);
    EXPECT_EQ(Library, nullptr);
}

TEST(RuntimeBinding, FilledSlotsAreNotBoundAgain) {
    void* Library = nullptr;
    LoadLibraryOnce(Library, LIBM_SO);
    void* const First = Library;
    LoadLibraryOnce(Library, "libc.so.6");
    EXPECT_EQ(Library, First);

    void* Proc = nullptr;
    GetProcOnce(Library, "cos", Proc);
    void* const Cos = Proc;
    GetProcOnce(Library, "sin", Proc);
    EXPECT_EQ(Proc, Cos);
    FreeLibraryOnce(Library);
}

TEST(RuntimeBinding, MissingLibraryOrProcLeavesTheSlotEmpty) {
    void* Library = nullptr;
    LoadLibraryOnce(Library, "libquellmark-no-such-library.so");
    EXPECT_EQ(Library, nullptr);
    LoadLibraryOnce(Library, "");
    EXPECT_EQ(Library, nullptr);

    void* Proc = nullptr;
    GetProcOnce(nullptr, "cos", Proc);
    EXPECT_EQ(Proc, nullptr);

    // An empty slot is tried anew.
    LoadLibraryOnce(Library, LIBM_SO);
    ASSERT_NE(Library, nullptr);
    GetProcOnce(Library, "quellmark_no_such_proc", Proc);
    EXPECT_EQ(Proc, nullptr);
    FreeLibraryOnce(Library);
}

TEST(RuntimeBinding, ConcurrentFirstUseLoadsOnce) {
    if (IsLoaded(LIBRESOLV_SO))
        GTEST_SKIP() << LIBRESOLV_SO << " is loaded already";
    for (int Round = 0; Round < 20; ++Round) {
        void* Shared = nullptr;
        std::latch Start(8);
        std::vector<std::thread> Threads;
        for (int I = 0; I < 8; ++I)
            Threads.emplace_back([&Shared, &Start] {
                Start.arrive_and_wait();
                LoadLibraryOnce(Shared, LIBRESOLV_SO);
            });
        for (std::thread& T : Threads)
            T.join();
        ASSERT_NE(Shared, nullptr);
        // One reference was taken, so one free unloads the library again.
        FreeLibraryOnce(Shared);
        ASSERT_FALSE(IsLoaded(LIBRESOLV_SO)) << "round " << Round;
    }
}

TEST(KernelBits, MachineNames) {
    for (const char* Name : {"x86_64", "aarch64", "aarch64_be", "ppc64", "ppc64le", "s390x",
                             "riscv64", "mips64", "loongarch64", "sparc64", "alpha", "ia64"})
        EXPECT_TRUE(IsMachine64Bit(Name)) << Name;
    for (const char* Name : {"i386", "i686", "armv7l", "armv8l", "armv6l", "ppc", "s390", "mips",
                             "riscv32", "sparc", ""})
        EXPECT_FALSE(IsMachine64Bit(Name)) << Name;
}

constexpr const char* ChildMark = "QM_TOOLZ_KERNEL_BITS_CHILD";

TEST(KernelBits, TrueOnThisSixtyFourBitKernel) {
    if (std::getenv(ChildMark) != nullptr)
        GTEST_SKIP();
    if (sizeof(void*) != 8)
        GTEST_SKIP() << "a 32-bit build can't tell the kernel from its own size";
    EXPECT_TRUE(KernelIs64Bit());
    EXPECT_TRUE(KernelIs64Bit());
}

// Under a 32-bit personality the kernel reports a 32-bit machine, so the
// probe must answer false: this test runs itself again that way.
TEST(KernelBits, FalseUnderA32BitPersonality) {
    if (std::getenv(ChildMark) != nullptr) {
        EXPECT_FALSE(KernelIs64Bit());
        return;
    }
    if (access("/usr/bin/setarch", X_OK) != 0)
        GTEST_SKIP() << "setarch is not installed";
    const std::string Self = fs::read_symlink("/proc/self/exe").string();
    std::string Filter = "--gtest_filter=KernelBits.FalseUnderA32BitPersonality";
    std::vector<char*> Argv = {const_cast<char*>("setarch"), const_cast<char*>("linux32"),
                               const_cast<char*>(Self.c_str()), Filter.data(), nullptr};
    TScopedEnv Env;
    Env.Set(ChildMark, "1");
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t Child = 0;
    const int Started =
        posix_spawn(&Child, "/usr/bin/setarch", &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ASSERT_EQ(Started, 0);
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "status " << Status;
}

class Messages : public ::testing::Test {
  protected:
    struct TBox {
        TWindowHandle Owner;
        std::string Text;
        std::string Caption;
        uint32_t Flags;
    };

    void SetUp() override {
        SetMessageBoxHandler([this](TWindowHandle Owner, const std::string& Text,
                                    const std::string& Caption, uint32_t Flags) {
            Boxes.push_back({Owner, Text, Caption, Flags});
            return Answer;
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        SetActiveWindowProvider(nullptr);
        SetBeepHandler(nullptr);
    }

    std::vector<TBox> Boxes;
    int32_t Answer = IDYES;
    int Window = 0;
};

TEST_F(Messages, BoxGetsItsFourArgumentsAndGivesTheAnswer) {
    EXPECT_EQ(ShowMessageBox(&Window, "Overwrite?", "x264 x64", MB_YESNO | MB_TOPMOST), IDYES);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Owner, &Window);
    EXPECT_EQ(Boxes[0].Text, "Overwrite?");
    EXPECT_EQ(Boxes[0].Caption, "x264 x64");
    EXPECT_EQ(Boxes[0].Flags, MB_YESNO | MB_TOPMOST);
}

TEST_F(Messages, TaskModalBoxIsOwnedByTheActiveWindow) {
    Answer = IDOK;
    EXPECT_EQ(ShowTaskModalMessage("Help failed", "Error", MB_ICONERROR), IDOK);
    SetActiveWindowProvider([this] { return static_cast<TWindowHandle>(&Window); });
    ShowTaskModalMessage("Again", "Error", MB_ICONERROR | MB_TASKMODAL);
    ASSERT_EQ(Boxes.size(), 2u);
    EXPECT_EQ(Boxes[0].Owner, nullptr);
    EXPECT_EQ(Boxes[0].Flags, MB_ICONERROR | MB_TASKMODAL);
    EXPECT_EQ(Boxes[1].Owner, &Window);
    EXPECT_EQ(Boxes[1].Flags, MB_ICONERROR | MB_TASKMODAL);
}

TEST_F(Messages, WithoutAHandlerBoxesAnswerZero) {
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(ShowMessageBox(nullptr, "t", "c", MB_OK), 0);
    EXPECT_EQ(ShowTaskModalMessage("t", "c", MB_OK), 0);
    EXPECT_TRUE(Boxes.empty());
}

TEST_F(Messages, BeepGoesToItsHandler) {
    MessageBeep(MB_OK);
    std::vector<uint32_t> Beeps;
    SetBeepHandler([&Beeps](uint32_t Type) { Beeps.push_back(Type); });
    MessageBeep(MB_ICONERROR);
    MessageBeep(MB_OK);
    EXPECT_EQ(Beeps, (std::vector<uint32_t>{MB_ICONERROR, MB_OK}));
}

TEST(LibraryPath, ProgramFolderGoesFirst) {
    const std::tuple<std::optional<std::string>, std::string, std::optional<std::string>> Cases[] =
        {
            {std::nullopt, "/opt/qm", "/opt/qm"},
            {"", "/opt/qm", "/opt/qm"},
            {"/usr/lib/x", "/opt/qm", "/opt/qm:/usr/lib/x"},
            {"/opt/qm", "/opt/qm", "/opt/qm"},
            {"/opt/qm:/usr/lib/x", "/opt/qm", "/opt/qm:/usr/lib/x"},
            {"/opt/qm2:/usr/lib/x", "/opt/qm", "/opt/qm:/opt/qm2:/usr/lib/x"},
            {"/usr/lib/x:/opt/qm", "/opt/qm", "/opt/qm:/usr/lib/x:/opt/qm"},
            {"/usr/lib/x", "", "/usr/lib/x"},
            {std::nullopt, "", std::nullopt},
            {"/usr/lib/x", "/opt/a:b", "/usr/lib/x"},
        };
    for (const auto& [Before, Dir, After] : Cases) {
        TScopedEnv Env;
        Env.Set("LD_LIBRARY_PATH", Before);
        PutFolderFirstOnLibraryPath(Dir);
        const char* Now = std::getenv("LD_LIBRARY_PATH");
        EXPECT_EQ(Now ? std::optional<std::string>(Now) : std::nullopt, After)
            << "before " << Before.value_or("(unset)") << ", folder " << Dir;
    }
}

} // namespace
