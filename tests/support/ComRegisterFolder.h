// A COM port register of the test's own: an empty temporary folder named by
// CORLITH_COMPORTS for as long as the object lives, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

#include "support/TempFolder.h"

namespace testing_support {

class TComRegisterFolder {
public:
    TComRegisterFolder() { ::setenv("CORLITH_COMPORTS", Folder.c_str(), 1); }
    ~TComRegisterFolder() { ::unsetenv("CORLITH_COMPORTS"); }
    TComRegisterFolder(const TComRegisterFolder&) = delete;
    TComRegisterFolder& operator=(const TComRegisterFolder&) = delete;

    // False when the folder could not be made.
    bool Made() const { return !Folder.empty(); }
    // Registers Device as COM<Number>, replacing a link that is there.
    void Link(int Number, const std::string& Device) const
    {
        const std::filesystem::path Name = Folder + "/COM" + std::to_string(Number);
        std::error_code Ignored;
        std::filesystem::remove(Name, Ignored);
        std::filesystem::create_symlink(Device, Name);
    }

    TTempFolder Temp{"corlith-comports"};
    const std::string Folder = Temp.Path().string();
};

}  // namespace testing_support
