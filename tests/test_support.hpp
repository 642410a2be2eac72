// What the tests that run programs share: files, a scratch directory, the shell.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Everything in a stream, from its start.
inline std::string read_stream(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) s.append(block, n);
    return s;
}

inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a command line with /bin/sh; returns its exit status, or -1 when it did not exit.
inline int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// A scratch directory per test, removed afterwards.
class Scratch {
public:
    Scratch() {
        std::string name = (fs::temp_directory_path() / "tamsel-test-XXXXXX").string();
        dir_ = mkdtemp(name.data());
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path operator/(const char* name) const { return dir_ / name; }
    std::string q(const char* name) const { return quoted(dir_ / name); }

private:
    fs::path dir_;
};

}  // namespace test_support
