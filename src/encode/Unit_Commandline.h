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

    void Add(const std::string& Arg);
    void AddAll(std::initializer_list<std::string> Args);
    void AddAll(const std::vector<std::string>& Args);
    void Merge(const TCommandline& Other);

    std::string Get(int32_t Index) const;
    int32_t Count() const { return static_cast<int32_t>(FArgs.size()); }
    void Clear() { FArgs.clear(); }
    std::string Text() const;

  private:
    std::vector<std::string> FArgs;
};
