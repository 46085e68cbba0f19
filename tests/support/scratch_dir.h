#pragma once
// A test's own folder under the temp folder, one per process, gone when the test ends so
// repeated runs do not fill the machine's temp folder.
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace testsupport {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix)
        : _path(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(_path);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::string str() const { return _path.string(); }

private:
    std::filesystem::path _path;
};

}  // namespace testsupport
