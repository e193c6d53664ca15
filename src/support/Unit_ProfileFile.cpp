#include "Unit_ProfileFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "Unit_Text.h"
#include "Unit_TextFile.h"

namespace {

// Each line keeps its own line end ("\n", "\r\n" or none for an
// unterminated last line), so that writing the lines back gives the same
// bytes.
using TLines = std::vector<std::string>;

struct TSectionRange {
    std::size_t Header; // the [section] line
    std::size_t End;    // the next header, or the end of the file
};

struct TEntry {
    std::string Key; // trimmed
    std::string Value;
};

class TReadFd {
  public:
    explicit TReadFd(const std::string& Path)
        : Fd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~TReadFd() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TReadFd(const TReadFd&) = delete;
    TReadFd& operator=(const TReadFd&) = delete;
    int Get() const { return Fd; }

  private:
    int Fd;
};

// A missing file (or folder) reads as empty; false when something stands at
// Path that cannot be read as a file. O_NONBLOCK keeps a FIFO from hanging us.
bool LoadText(const std::string& Path, std::string& Text) {
    Text.clear();
    const TReadFd File(Path);
    if (File.Get() < 0)
        return errno == ENOENT || errno == ENOTDIR;
    struct stat Info {};
    if (::fstat(File.Get(), &Info) != 0 || !S_ISREG(Info.st_mode))
        return false;
    return ReadAllFrom(File.Get(), Text);
}

TLines SplitLines(const std::string& Text) {
    TLines Lines;
    std::size_t Start = 0;
    while (Start < Text.size()) {
        const std::size_t Feed = Text.find('\n', Start);
        const std::size_t Next = Feed == std::string::npos ? Text.size() : Feed + 1;
        Lines.push_back(Text.substr(Start, Next - Start));
        Start = Next;
    }
    return Lines;
}

std::string_view LineEndOf(std::string_view Line) {
    if (Line.ends_with("\r\n"))
        return Line.substr(Line.size() - 2);
    return Line.ends_with('\n') ? Line.substr(Line.size() - 1) : std::string_view();
}

std::string_view BodyOf(std::string_view Line) {
    return Line.substr(0, Line.size() - LineEndOf(Line).size());
}

// "[name]", blanks allowed around it and around the name; text after the
// last ']' is ignored.
std::optional<std::string> SectionOf(std::string_view Line) {
    const std::string Body = TrimText(BodyOf(Line));
    const std::size_t Close = Body.rfind(']');
    if (!Body.starts_with('[') || Close == std::string::npos)
        return std::nullopt;
    return TrimText(std::string_view(Body).substr(1, Close - 1));
}

std::string Unquoted(std::string Value) {
    const bool Quoted = Value.size() >= 2 && Value.front() == Value.back() &&
                        (Value.front() == '"' || Value.front() == '\'');
    return Quoted ? Value.substr(1, Value.size() - 2) : Value;
}

// "key=value" outside comments and headers; the value comes trimmed and
// without enclosing quotes, as the platform returns it.
std::optional<TEntry> EntryOf(std::string_view Line) {
    const std::string Body = TrimText(BodyOf(Line));
    const std::size_t Equals = Body.find('=');
    if (Body.starts_with(';') || SectionOf(Line) || Equals == std::string::npos)
        return std::nullopt;
    const std::string_view View(Body);
    return TEntry{TrimText(View.substr(0, Equals)), Unquoted(TrimText(View.substr(Equals + 1)))};
}

// The first section of that name.
std::optional<TSectionRange> FindSection(const TLines& Lines, const std::string& Section) {
    const std::string Name = TrimText(Section);
    std::optional<TSectionRange> Found;
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        const std::optional<std::string> Header = SectionOf(Lines[I]);
        if (!Header)
            continue;
        if (Found)
            return TSectionRange{Found->Header, I};
        if (SameText(*Header, Name))
            Found = TSectionRange{I, Lines.size()};
    }
    return Found;
}

// The first line of that key in Range.
std::optional<std::size_t> FindKey(const TLines& Lines, TSectionRange Range,
                                   const std::string& Key) {
    const std::string Name = TrimText(Key);
    for (std::size_t I = Range.Header + 1; I < Range.End; ++I) {
        const std::optional<TEntry> Entry = EntryOf(Lines[I]);
        if (Entry && SameText(Entry->Key, Name))
            return I;
    }
    return std::nullopt;
}

// The last key line of Range, or its header when it has none.
std::size_t LastKeyLine(const TLines& Lines, TSectionRange Range) {
    std::size_t Last = Range.Header;
    for (std::size_t I = Range.Header + 1; I < Range.End; ++I)
        if (EntryOf(Lines[I]))
            Last = I;
    return Last;
}

// New lines end as the file's first line does; a new file gets LF.
std::string NewLineEnd(const TLines& Lines) {
    return !Lines.empty() && Lines.front().ends_with("\r\n") ? "\r\n" : "\n";
}

void InsertLine(TLines& Lines, std::size_t At, const std::string& Body, const std::string& End) {
    if (At > 0 && LineEndOf(Lines[At - 1]).empty())
        Lines[At - 1] += End;
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(At), Body + End);
}

// An existing key keeps the name as the file spells it and its own line end.
void SetKey(TLines& Lines, const std::string& Section, const std::string& Key,
            const std::string& Value) {
    const std::string End = NewLineEnd(Lines);
    const std::optional<TSectionRange> Range = FindSection(Lines, Section);
    if (!Range) {
        InsertLine(Lines, Lines.size(), "[" + Section + "]", End);
        InsertLine(Lines, Lines.size(), Key + "=" + Value, End);
        return;
    }
    if (const std::optional<std::size_t> At = FindKey(Lines, *Range, Key)) {
        std::string& Line = Lines[*At];
        Line = EntryOf(Line)->Key + "=" + Value + std::string(LineEndOf(Line));
        return;
    }
    InsertLine(Lines, LastKeyLine(Lines, *Range) + 1, Key + "=" + Value, End);
}

// A file that begins with a UTF-8 byte-order mark is read as if it had
// none, and written back with it.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

std::string TakeByteOrderMark(std::string& Text) {
    if (!Text.starts_with(ByteOrderMark))
        return {};
    Text.erase(0, ByteOrderMark.size());
    return std::string(ByteOrderMark);
}

bool HasLineBreak(std::string_view Text) {
    return Text.find_first_of("\r\n") != std::string_view::npos;
}

// Names and values that would not read back as written: line breaks, empty
// names, and keys that would read as a comment, a header or another key.
bool Storable(const std::string& Section, const std::string& Key, const std::string& Value) {
    const std::string Name = TrimText(Key);
    if (HasLineBreak(Section) || HasLineBreak(Key) || HasLineBreak(Value))
        return false;
    if (TrimText(Section).empty() || Name.empty())
        return false;
    return Name.find('=') == std::string::npos && !Name.starts_with(';') && !Name.starts_with('[');
}

} // namespace

bool GetPrivateProfileString(const std::string& Section, const std::string& Key,
                             const std::string& Default, std::string& Value,
                             const std::string& FileName) {
    Value = Default.substr(0, ProfileValueMax);
    std::string Text;
    if (!LoadText(FileName, Text))
        return false;
    TakeByteOrderMark(Text);
    const TLines Lines = SplitLines(Text);
    const std::optional<TSectionRange> Range = FindSection(Lines, Section);
    if (!Range)
        return true;
    if (const std::optional<std::size_t> At = FindKey(Lines, *Range, Key))
        Value = EntryOf(Lines[*At])->Value.substr(0, ProfileValueMax);
    return true;
}

bool WritePrivateProfileString(const std::string& Section, const std::string& Key,
                               const std::string& Value, const std::string& FileName) {
    std::string Text;
    if (!Storable(Section, Key, Value) || !LoadText(FileName, Text))
        return false;
    const std::string Mark = TakeByteOrderMark(Text);
    TLines Lines = SplitLines(Text);
    SetKey(Lines, Section, Key, Value);
    Lines.front().insert(0, Mark);
    // The lines carry their own line ends.
    return SaveLinesToFile(FileName, Lines, "");
}
