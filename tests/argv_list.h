// The argument vector a program's main receives, built from strings: the
// program name, the arguments, then a null pointer. The pointers point into
// the strings held here, so the list is neither copied nor moved.
#pragma once

#include <string>
#include <utility>
#include <vector>

class argv_list {
  public:
    argv_list(std::string program, std::vector<std::string> args) : strings_(std::move(args)) {
        strings_.insert(strings_.begin(), std::move(program));
        for (std::string& s : strings_)
            pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    argv_list(const argv_list&) = delete;
    argv_list& operator=(const argv_list&) = delete;

    int argc() const { return static_cast<int>(strings_.size()); }
    char** argv() { return pointers_.data(); }

  private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};
