/*
 * Sorts the list in place, comparing the texts byte by byte in upper case.
 */
#include "vcl/StringList.h"

#include <algorithm>
#include <cctype>

namespace vcl {

void TStringList::Sort()
{
    auto Less = [](const std::string& A, const std::string& B) {
        return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
            // toupper is undefined for negative values, which a plain char can hold.
            return std::toupper(static_cast<unsigned char>(X)) < std::toupper(static_cast<unsigned char>(Y));
        });
    };
    std::stable_sort(FItems.begin(), FItems.end(), Less);
}

}  // namespace vcl
