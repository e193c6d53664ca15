#pragma once
// Whole text files written in one piece: readers see the old file or the
// new one, never half of either.

#include <string>
#include <utility>
#include <vector>

// Each line followed by LineEnd. False, with the old file left as it was,
// when the folder cannot take a new file, or Path is a folder or a file
// nobody may write.
bool SaveLinesToFile(const std::string& Path, const std::vector<std::string>& Lines,
                     const std::string& LineEnd);

// An open file descriptor, closed with the object.
class TDescriptor {
  public:
    explicit TDescriptor(int Fd = -1) : Fd(Fd) {}
    ~TDescriptor();
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    TDescriptor& operator=(TDescriptor&& Other) noexcept {
        std::swap(Fd, Other.Fd);
        return *this;
    }
    int Get() const { return Fd; }
    int Release() { return std::exchange(Fd, -1); }
    // False when the close reported an error (a write that did not land).
    bool Close();

  private:
    int Fd;
};

// Every byte of Text to the descriptor, going on after interrupted writes.
bool WriteAllTo(int Fd, const std::string& Text);
// What is left to read at the descriptor, appended to Text; false (errno
// set) on a read error.
bool ReadAllFrom(int Fd, std::string& Text);

enum class TFileRead {
    Read,
    Missing,
    // errno says why.
    Failed,
    // A FIFO, a device or a folder, or more than MaxBytes: Why says which.
    Refused,
};
// The whole of a regular file of at most MaxBytes. Opened without blocking,
// so that a FIFO in its place cannot hang the reader, and never read past
// MaxBytes, so that a link to a device cannot exhaust memory.
TFileRead ReadRegularFile(const std::string& Path, std::size_t MaxBytes, std::string& Text,
                          std::string& Why);
// "1.5 MB", "300 bytes": a size for messages.
std::string SizeText(unsigned long long Bytes);
