// A list of texts with the toolkit's case-insensitive sort.
#pragma once

#include <string>
#include <vector>

namespace vcl {

class TStringList {
public:
    void Add(const std::string& S) { FItems.push_back(S); }
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::string& operator[](int Index) const { return FItems.at(static_cast<size_t>(Index)); }
    // Ascending by case-insensitive text comparison; stable for equal texts.
    void Sort();
    const std::vector<std::string>& Items() const { return FItems; }

private:
    std::vector<std::string> FItems;
};

}  // namespace vcl
