/*
 * Makes a fresh folder under the system temp directory with mkdtemp, lets a test write, read and
 * check files in it by name, and deletes it recursively on destruction.
 */
#pragma once
// A temporary folder for one test, removed with everything in it.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace common::testing {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "test")
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        // mkdtemp replaces the trailing six X's in place, so the template must be a writable
        // buffer: prefix "x-cookie" becomes "<temp>/x-cookie-" plus six characters.
        m_path = ::mkdtemp(tmpl.data());
    }
    ~TempDir()
    {
        std::error_code ec;
        // Giving the owner all permissions first lets remove_all enter folders a test made
        // unreadable; the error_code keeps both calls from throwing in the destructor.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    std::string path(const std::string& name) const { return (m_path / name).string(); }
    std::string dir() const { return m_path.string(); }

    std::string write(const std::string& name, const std::string& content) const
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        return write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

private:
    std::filesystem::path m_path;
};

inline bool runningAsRoot() { return ::geteuid() == 0; }

} // namespace common::testing
