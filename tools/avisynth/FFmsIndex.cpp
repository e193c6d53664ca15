#include "FFmsIndex.h"
#include "FileSearch.h"

#include "Functions.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/ripemd.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>

namespace qavs {

void InitFfms() {
    static std::once_flag Once;
    std::call_once(Once, [] { FFMS_Init(0, 0); });
}

namespace {

std::string AbsoluteFromEnvironment(const char* Name) {
    const char* Value = std::getenv(Name);
    return Value && Value[0] == '/' ? Value : "";
}

std::string WithoutTrailingSlashes(std::string Folder) {
    while (!Folder.empty() && Folder.back() == '/')
        Folder.pop_back();
    return Folder;
}

std::string LowerHex(const uint8_t* Bytes, std::size_t Count) {
    static const char Digits[] = "0123456789abcdef";
    std::string Hex;
    for (std::size_t I = 0; I < Count; ++I) {
        Hex += Digits[Bytes[I] >> 4];
        Hex += Digits[Bytes[I] & 15];
    }
    return Hex;
}

struct AvFreer {
    void operator()(void* P) const { av_free(P); }
};

std::string Ripemd160Hex(const std::string& Text) {
    std::unique_ptr<AVRIPEMD, AvFreer> Context(av_ripemd_alloc());
    if (!Context || av_ripemd_init(Context.get(), 160) < 0)
        throw std::bad_alloc();
    av_ripemd_update(Context.get(), reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
    uint8_t Digest[20];
    av_ripemd_final(Context.get(), Digest);
    return LowerHex(Digest, sizeof Digest);
}

struct IndexBuffer {
    uint8_t* Data = nullptr;
    size_t Size = 0;
    IndexBuffer() = default;
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;
    ~IndexBuffer() {
        if (Data)
            FFMS_FreeIndexBuffer(&Data);
    }
};

bool WriteAll(int Fd, const uint8_t* Data, std::size_t Size) {
    while (Size > 0) {
        const ssize_t Written = write(Fd, Data, Size);
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0)
            return false;
        Data += Written;
        Size -= static_cast<std::size_t>(Written);
    }
    return true;
}

// A name beside Path that no other writer uses at the same time.
std::string PartName(const std::string& Path) {
    static std::atomic<unsigned> Counter{0};
    return Path + "." + std::to_string(getpid()) + "-" + std::to_string(++Counter) + ".part";
}

// Readers see the old file or the whole new one, never a part.
bool WriteIndexFile(FFMS_Index& Index, const std::string& Path) {
    IndexBuffer Buffer;
    FfmsError Error;
    if (FFMS_WriteIndexToBuffer(&Buffer.Data, &Buffer.Size, &Index, Error.Info()) != 0)
        return false;
    const std::string Part = PartName(Path);
    const int Fd = open(Part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0)
        return false;
    const bool Written = WriteAll(Fd, Buffer.Data, Buffer.Size);
    if (close(Fd) == 0 && Written && rename(Part.c_str(), Path.c_str()) == 0)
        return true;
    unlink(Part.c_str());
    return false;
}

IndexPtr ReadIndexOf(const std::string& Source, const std::string& Path) {
    FfmsError Error;
    IndexPtr Index(FFMS_ReadIndex(Path.c_str(), Error.Info()));
    if (Index && FFMS_IndexBelongsToFile(Index.get(), Source.c_str(), Error.Info()) != 0)
        Index.reset();
    return Index;
}

IndexPtr MakeIndex(const std::string& Caller, const std::string& Source) {
    FfmsError Error;
    IndexerPtr Indexer(FFMS_CreateIndexer(Source.c_str(), Error.Info()));
    if (!Indexer) {
        // ffms2 names the file but not the reason a missing one gives.
        struct stat Info {};
        const std::string Reason =
            stat(Source.c_str(), &Info) != 0 ? std::strerror(errno) : Error.Text();
        throw EvalError(Caller + ": cannot open \"" + Source + "\": " + Reason);
    }
    IndexPtr Index(FFMS_DoIndexing2(Indexer.release(), FFMS_IEH_CLEAR_TRACK, Error.Info()));
    if (!Index)
        throw EvalError(Caller + ": cannot index \"" + Source + "\": " + Error.Text());
    return Index;
}

} // namespace

std::string IndexFolder() {
    std::string Base = AbsoluteFromEnvironment("XDG_CACHE_HOME");
    if (Base.empty()) {
        const std::string Home = AbsoluteFromEnvironment("HOME");
        if (Home.empty())
            return {};
        Base = WithoutTrailingSlashes(Home) + "/.cache";
    }
    Base = WithoutTrailingSlashes(Base);
    if (Base.empty() || !MakeFolderPath(Base))
        return {};
    const std::string Own = Base + "/quellmark";
    return MakeFolderPath(Own) ? Own : std::string();
}

std::string DefaultIndexFile(const std::string& Source) {
    struct stat Info {};
    std::error_code Failed;
    const std::filesystem::path Absolute = std::filesystem::absolute(Source, Failed);
    if (Failed || stat(Source.c_str(), &Info) != 0)
        return {};
    const std::string Folder = IndexFolder();
    if (Folder.empty())
        return {};
    const std::string Key =
        "ffms2 index\n" + Absolute.lexically_normal().string() + "\n" +
        std::to_string(Info.st_size) + "\n" + std::to_string(Info.st_mtim.tv_sec) + "." +
        std::to_string(Info.st_mtim.tv_nsec) + "\n" + std::to_string(FFMS_GetVersion());
    return Folder + "/~" + Ripemd160Hex(Key) + ".ffindex";
}

IndexPtr LoadIndex(const std::string& Caller, const std::string& Source,
                   const std::string& IndexFile) {
    InitFfms();
    if (!IndexFile.empty())
        if (IndexPtr Kept = ReadIndexOf(Source, IndexFile)) {
            // The clean-up removes what has not been used for long.
            utimensat(AT_FDCWD, IndexFile.c_str(), nullptr, 0);
            return Kept;
        }
    IndexPtr Made = MakeIndex(Caller, Source);
    if (!IndexFile.empty())
        WriteIndexFile(*Made, IndexFile);
    return Made;
}

} // namespace qavs
