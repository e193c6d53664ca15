#include "TestKit.h"
#include "support/Unit_ProfileFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr const char* NoValue = "<default>";

// Value of Key, or NoValue; a failed read fails the test.
std::string Read(const std::string& Path, const std::string& Section, const std::string& Key) {
    std::string Value = "stale";
    EXPECT_TRUE(GetPrivateProfileString(Section, Key, NoValue, Value, Path))
        << Section << "/" << Key;
    return Value;
}

mode_t ModeOf(const std::string& Path) {
    const mode_t Mode = qm_test::FileMode(Path);
    EXPECT_NE(Mode, mode_t(-1)) << Path;
    return Mode;
}

TEST(ProfileFile, FirstWriteCreatesFileAndValuesReadBack) {
    const qm_test::TTempDir Dir("qm ini: ");
    const std::string Ini = Dir / "Quellmark settings.ini";
    ASSERT_TRUE(WritePrivateProfileString("Main", "Preset", "slow", Ini));
    EXPECT_EQ(qm_test::ReadFile(Ini), "[Main]\nPreset=slow\n");
    EXPECT_EQ(ModeOf(Ini), 0666 & ~qm_test::CurrentUmask());
    ASSERT_EQ(::chmod(Ini.c_str(), 0600), 0);

    // Bytes that mean something elsewhere in the file are plain data in a value.
    const struct {
        std::string Written, Read;
    } Cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a=b=c", "a=b=c"},
        {"; not a comment", "; not a comment"},
        {"[not a section]", "[not a section]"},
        {"C:\\Videos\\clip \xc3\xa4.avs", "C:\\Videos\\clip \xc3\xa4.avs"},
        {"  padded  ", "padded"},
        {"\" quoted \"", " quoted "},
    };
    for (const auto& C : Cases) {
        ASSERT_TRUE(WritePrivateProfileString("Main", "Value", C.Written, Ini)) << C.Written;
        EXPECT_EQ(Read(Ini, "Main", "Value"), C.Read) << C.Written;
        EXPECT_EQ(Read(Ini, "Main", "Preset"), "slow") << C.Written;
    }
    ASSERT_TRUE(WritePrivateProfileString("Other", "Preset", "fast", Ini));
    EXPECT_EQ(Read(Ini, "Main", "Preset"), "slow");
    EXPECT_EQ(Read(Ini, "Other", "Preset"), "fast");
    EXPECT_EQ(ModeOf(Ini), 0600u);
    EXPECT_EQ(qm_test::FolderContents(Dir.Path()), (Names{"Quellmark settings.ini"}));
}

TEST(ProfileFile, ReadsLikeThePlatform) {
    const qm_test::TTempDir Dir;
    const std::string Ini = Dir / "x.ini";
    ASSERT_TRUE(qm_test::WriteFile(Ini, "Stray=outside any section\n"
                                        "; [Main] in a comment\r\n"
                                        "\r\n"
                                        "  [ Main ]  ; trailing note\r\n"
                                        "Preset=medium\r\n"
                                        "  Tune   =   film grain   \n"
                                        ";Hidden=1\n"
                                        "JustAWord\n"
                                        "Empty=\n"
                                        "Dq=\" both kept \"\n"
                                        "Sq='single'\n"
                                        "Lone=\"open\n"
                                        "Mixed=\"x'\n"
                                        "PRESET=second key\n"
                                        "[Other]\n"
                                        "Preset=other\n"
                                        "[main]\n"
                                        "Preset=second section\n"
                                        "Late=only in the second section\n"
                                        "[Last]\n"
                                        "Tail=no line end"));
    const struct {
        std::string Section, Key, Value;
    } Cases[] = {
        {"Main", "Preset", "medium"},     {"MAIN", "preset", "medium"},
        {" main ", " PreSet ", "medium"}, {"Main", "tune", "film grain"},
        {"Main", "Hidden", NoValue},      {";Hidden", "1", NoValue},
        {"Main", "JustAWord", NoValue},   {"Main", "Empty", ""},
        {"Main", "Dq", " both kept "},    {"Main", "Sq", "single"},
        {"Main", "Lone", "\"open"},       {"Main", "Mixed", "\"x'"},
        {"Main", "Late", NoValue},        {"Main", "Stray", NoValue},
        {"Main", "Missing", NoValue},     {"Other", "Preset", "other"},
        {"Missing", "Preset", NoValue},   {"Last", "Tail", "no line end"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Read(Ini, C.Section, C.Key), C.Value) << C.Section << "/" << C.Key;
}

TEST(ProfileFile, MissingFileGivesDefaultAndCreatesNothing) {
    const qm_test::TTempDir Dir;
    EXPECT_EQ(Read(Dir / "missing.ini", "Main", "Preset"), NoValue);
    EXPECT_EQ(Read(Dir / "missing/x.ini", "Main", "Preset"), NoValue);
    EXPECT_TRUE(qm_test::FolderContents(Dir.Path()).empty());
}

TEST(ProfileFile, UnreadableFileFailsWithDefault) {
    const qm_test::TTempDir Dir;
    // A FIFO must not block the reader.
    const std::vector<std::string> Unreadable = {Dir / "folder.ini", Dir / "loop.ini",
                                                 Dir / "fifo.ini", Dir / "locked.ini"};
    fs::create_directory(Unreadable[0]);
    fs::create_symlink("loop.ini", Unreadable[1]);
    ASSERT_EQ(::mkfifo(Unreadable[2].c_str(), 0644), 0);
    // Root reads a file without read bits, so that case needs another user.
    ASSERT_TRUE(qm_test::WriteFile(Unreadable[3], "[Main]\nPreset=slow\n"));
    ASSERT_EQ(::chmod(Unreadable[3].c_str(), 0), 0);
    for (const std::string& Path : Unreadable) {
        if (Path == Unreadable[3] && ::geteuid() == 0)
            continue;
        std::string Value = "stale";
        EXPECT_FALSE(GetPrivateProfileString("Main", "Preset", "fallback", Value, Path)) << Path;
        EXPECT_EQ(Value, "fallback") << Path;
    }
}

TEST(ProfileFile, LongValueIsStoredWholeButReadCut) {
    const qm_test::TTempDir Dir;
    const std::string Ini = Dir / "x.ini";
    std::string Long(3000, 'a');
    for (std::size_t I = 0; I < Long.size(); I += 7)
        Long[I] = static_cast<char>('b' + I % 20);
    ASSERT_TRUE(WritePrivateProfileString("S", "Long", Long, Ini));
    EXPECT_EQ(qm_test::ReadFile(Ini), "[S]\nLong=" + Long + "\n");
    EXPECT_EQ(Read(Ini, "S", "Long"), Long.substr(0, ProfileValueMax));

    for (const std::size_t Size : {ProfileValueMax, ProfileValueMax + 1}) {
        ASSERT_TRUE(WritePrivateProfileString("S", "Edge", Long.substr(0, Size), Ini));
        EXPECT_EQ(Read(Ini, "S", "Edge"), Long.substr(0, ProfileValueMax)) << Size;
    }
    // The default comes back in the same buffer.
    std::string Value;
    ASSERT_TRUE(GetPrivateProfileString("S", "Missing", Long, Value, Ini));
    EXPECT_EQ(Value, Long.substr(0, ProfileValueMax));
}

TEST(ProfileFile, WriteChangesOneLineAndKeepsTheRest) {
    const struct {
        std::string Before, Section, Key, Value, After;
    } Cases[] = {
        // Names matched case-blind; the file's spelling and line end stay.
        {"; settings\r\n\r\n[Main]\r\nPRESET = old \r\n"
         "odd line\r\n  x = 1\r\n\r\n[Other]\r\nPreset=o\r\n",
         "main", "preset", "new",
         "; settings\r\n\r\n[Main]\r\nPRESET=new\r\n"
         "odd line\r\n  x = 1\r\n\r\n[Other]\r\nPreset=o\r\n"},
        // A new key follows the last key of its section, not the blank
        // lines and comments that lead to the next one.
        {"[A]\r\nx=1\r\n; note\r\ny=2\r\n\r\n; about B\r\n[B]\r\nz=3\r\n", "a", "New", "v",
         "[A]\r\nx=1\r\n; note\r\ny=2\r\nNew=v\r\n\r\n; about B\r\n[B]\r\nz=3\r\n"},
        {"[A]\n; only a comment\n[B]\n", "A", "k", "v", "[A]\nk=v\n; only a comment\n[B]\n"},
        {"[A]\n;k=1\n", "A", "k", "2", "[A]\nk=2\n;k=1\n"},
        // New lines end as the first line does; changed lines keep their own end.
        {"[A]\nx=1\r\n", "A", "y", "2", "[A]\nx=1\r\ny=2\n"},
        {"[A]\r\nx=1\n", "A", "x", "2", "[A]\r\nx=2\n"},
        {"; c\r\n[A]\r\nx=1\r\n\r\n", "B", "k", "v", "; c\r\n[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
        {"[A]\nx=1", "A", "x", "2", "[A]\nx=2"},
        {"[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"[A]\r\nx=1", "B", "k", "v", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
        {"", "S", "k", "v", "[S]\nk=v\n"},
        // First section and first key win.
        {"[A]\nk=1\nk=2\n[a]\nk=3\n", "A", "K", "9", "[A]\nk=9\nk=2\n[a]\nk=3\n"},
        {"[A]\nx=1\n[a]\nk=3\n", "A", "new", "9", "[A]\nx=1\nnew=9\n[a]\nk=3\n"},
        {"k=1\n[A]\n", "A", "k", "2", "k=1\n[A]\nk=2\n"},
    };
    const qm_test::TTempDir Dir;
    const std::string Ini = Dir / "x.ini";
    for (const auto& C : Cases) {
        ASSERT_TRUE(qm_test::WriteFile(Ini, C.Before));
        EXPECT_TRUE(WritePrivateProfileString(C.Section, C.Key, C.Value, Ini)) << C.Before;
        EXPECT_EQ(qm_test::ReadFile(Ini), C.After) << C.Before;
    }
}

TEST(ProfileFile, AByteOrderMarkIsReadPastAndKept) {
    const std::string Bom = "\xEF\xBB\xBF";
    const qm_test::TTempDir Dir;
    const std::string Ini = Dir / "x.ini";
    ASSERT_TRUE(qm_test::WriteFile(Ini, Bom + "[Main]\r\nPreset=slow\r\n"));
    EXPECT_EQ(Read(Ini, "Main", "Preset"), "slow");
    ASSERT_TRUE(qm_test::WriteFile(Ini, Bom + "Preset=slow\n[Main]\n"));
    EXPECT_EQ(Read(Ini, "Main", "Preset"), NoValue);

    const struct {
        std::string Before, Section, Key, Value, After;
    } Cases[] = {
        {Bom + "[Main]\r\nPreset=slow\r\n; note\r\n", "Main", "Preset", "fast",
         Bom + "[Main]\r\nPreset=fast\r\n; note\r\n"},
        {Bom + "[Main]\r\nPreset=slow\r\n", "main", "Tune", "film",
         Bom + "[Main]\r\nPreset=slow\r\nTune=film\r\n"},
        {Bom + "; c\n[A]\nx=1", "B", "k", "v", Bom + "; c\n[A]\nx=1\n[B]\nk=v\n"},
        {Bom, "S", "k", "v", Bom + "[S]\nk=v\n"},
        // Only the first three bytes of the file are a mark.
        {"[A]\n" + Bom + "[B]\n", "A", "k", "v", "[A]\nk=v\n" + Bom + "[B]\n"},
    };
    for (const auto& C : Cases) {
        ASSERT_TRUE(qm_test::WriteFile(Ini, C.Before));
        EXPECT_TRUE(WritePrivateProfileString(C.Section, C.Key, C.Value, Ini)) << C.Before;
        EXPECT_EQ(qm_test::ReadFile(Ini), C.After) << C.Before;
        EXPECT_EQ(Read(Ini, C.Section, C.Key), C.Value) << C.Before;
    }
}

TEST(ProfileFile, RefusedWriteLeavesFileAlone) {
    const qm_test::TTempDir Dir;
    const std::string Ini = Dir / "x.ini";
    const std::string Locked = Dir / "locked.ini";
    const std::string Folder = Dir / "folder.ini";
    const std::string Old = "; keep\r\n[Main]\r\nPreset=slow\r\n";
    ASSERT_TRUE(qm_test::WriteFile(Ini, Old));
    ASSERT_TRUE(qm_test::WriteFile(Locked, Old));
    // No write bit at all: refused even for root.
    ASSERT_EQ(::chmod(Locked.c_str(), 0444), 0);
    fs::create_directory(Folder);
    const Names Before = qm_test::FolderContents(Dir.Path());

    const struct {
        std::string Path, Section, Key, Value;
    } Cases[] = {
        {Ini, "Main", "Preset", "two\nlines"},
        {Ini, "Main", "Preset", "two\r\nlines"},
        {Ini, "Main", "Preset", "cr\r"},
        {Ini, "Main", "Pre\nset", "v"},
        {Ini, "Main", "Preset\r", "v"},
        {Ini, "Ma\nin", "Preset", "v"},
        {Ini, "Main", "", "v"},
        {Ini, "Main", "  ", "v"},
        {Ini, "", "Preset", "v"},
        {Ini, "Main", "a=b", "v"},
        {Ini, "Main", ";Preset", "v"},
        {Ini, "Main", "[Preset]", "v"},
        {Locked, "Main", "Preset", "fast"},
        {Folder, "Main", "Preset", "fast"},
        {Dir / "missing/x.ini", "Main", "Preset", "fast"},
    };
    for (const auto& C : Cases) {
        EXPECT_FALSE(WritePrivateProfileString(C.Section, C.Key, C.Value, C.Path))
            << C.Path << " " << C.Section << "/" << C.Key << "=" << C.Value;
        EXPECT_EQ(qm_test::FolderContents(Dir.Path()), Before) << C.Key << "=" << C.Value;
    }
    EXPECT_EQ(qm_test::ReadFile(Ini), Old);
    EXPECT_EQ(qm_test::ReadFile(Locked), Old);
    EXPECT_EQ(ModeOf(Locked), 0444u);
    EXPECT_TRUE(qm_test::FolderContents(Folder).empty());
}

} // namespace
