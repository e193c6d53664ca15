#pragma once
// Ordered list of command-line arguments, split from a text or added one by
// one, joined into one quoted command line for the process runner.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class TCommandline {
  public:
    TCommandline() = default;
    explicit TCommandline(const std::string& Text);

    // Arguments the program builds, file names above all, are kept to the
    // byte (a trailing blank names another file); only an empty one is dropped.
    void Add(const std::string& Arg);
    void AddAll(std::initializer_list<std::string> Args);
    void AddAll(const std::vector<std::string>& Args);
    // For the user's typed parameters: each argument trimmed of blanks, then
    // added.
    void Merge(const TCommandline& Other);

    std::string Get(int32_t Index) const;
    int32_t Count() const { return static_cast<int32_t>(FArgs.size()); }
    void Clear() { FArgs.clear(); }
    std::string Text() const;

  private:
    std::vector<std::string> FArgs;
};
