// A folder of the test's own: a new empty folder in the system's temporary
// folder for as long as the object lives, removed with everything in it
// afterwards. Builds on both targets.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace testing_support {

class TTempFolder {
public:
    // Prefix starts the folder's name ("corlith-srec" gives
    // corlith-srec-<random>). Path() is empty when no folder could be made.
    explicit TTempFolder(const std::string& Prefix)
    {
        std::error_code Error;
        const std::filesystem::path Base = std::filesystem::temp_directory_path(Error);
        if (Error)
            return;
        std::random_device Random;
        for (int Try = 0; Try < 100; ++Try) {
            const std::filesystem::path Candidate = Base / (Prefix + "-" + std::to_string(Random()));
            if (std::filesystem::create_directory(Candidate, Error)) {
                FPath = Candidate;
                return;
            }
        }
    }
    ~TTempFolder()
    {
        std::error_code Ignored;
        if (!FPath.empty())
            std::filesystem::remove_all(FPath, Ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // The path of Name inside the folder.
    std::string operator/(const std::string& Name) const { return (FPath / Name).string(); }

private:
    std::filesystem::path FPath;
};

}  // namespace testing_support
