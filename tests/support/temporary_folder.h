// A fresh folder below the system's temporary folder, removed with everything in it.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace keldo::test
{

// Random names are drawn until one yields a new folder, which the object then owns, so its path is
// valid only while the object lives.
class Temporary_folder
{
  public:
    Temporary_folder()
    {
        std::random_device random;
        for (;;)
        {
            path_ = std::filesystem::temp_directory_path() / ("keldo-test-" + std::to_string(random()));
            // False means the folder already exists, so another name is drawn; other errors throw
            // and end the loop.
            if (std::filesystem::create_directory(path_))
                break;
        }
    }
    ~Temporary_folder()
    {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Temporary_folder(const Temporary_folder&) = delete;
    Temporary_folder& operator=(const Temporary_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace keldo::test
