// What the tests share: files, case names, a scratch directory, the shell, child processes,
// the program's command line.
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#else
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// A file of its own that is removed when closed. Windows' tmpfile names its files by a
// counter of the process, so that test processes run side by side share them.
inline std::FILE* temporary_stream() {
#ifdef _WIN32
    static unsigned made = 0;
    int fd;
    do {  // a file left by an earlier process of the same number is passed over
        const std::string name = (fs::temp_directory_path() /
                                  ("tamsel-test-" + std::to_string(_getpid()) + "-" + std::to_string(++made)))
                                     .string();
        fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                   _S_IREAD | _S_IWRITE);
    } while (fd < 0 && errno == EEXIST);
    return fd < 0 ? nullptr : _fdopen(fd, "w+b");
#else
    return std::tmpfile();
#endif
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

// One Intel HEX data record, built here independently of the program's formatter.
inline std::string data_record(unsigned address, unsigned word) {
    const unsigned sum = 2 + (address >> 8) + (address & 0xFF) + (word >> 8) + (word & 0xFF);
    char line[32];
    std::snprintf(line, sizeof line, ":02%04X00%02X%02X%02X\n", address, word & 0xFF, word >> 8,
                  (0x100 - sum % 0x100) % 0x100);
    return line;
}

// Where two long texts first differ, for a failure message that stays short.
inline std::string first_difference(const std::string& seen, const std::string& expected) {
    std::size_t at = 0;
    while (at < seen.size() && at < expected.size() && seen[at] == expected[at]) ++at;
    if (at == seen.size() && at == expected.size()) return "no difference";
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "first difference at byte " + std::to_string(at) + " of " +
           std::to_string(seen.size()) + " seen and " + std::to_string(expected.size()) +
           " expected:\n  seen:     [" + seen.substr(from, 80) + "]\n  expected: [" +
           expected.substr(from, 80) + "]";
}

inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The cases found in `dir`, sorted: `name_of` gives an entry's case name, or "" for an entry
// that is none.
template <class NameOf>
std::vector<std::string> sorted_cases(const fs::path& dir, NameOf name_of) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = name_of(entry.path());
        if (!name.empty()) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Names the cases of a parameterised test: a string parameter is its own name, any other
// case has a `name` member.
struct CaseName {
    std::string operator()(const ::testing::TestParamInfo<std::string>& info) const { return info.param; }
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};
inline constexpr CaseName case_name{};

// The 59 records of the built-in image, as the golden case "empty" spells them out.
inline const std::string& image_records() {
    static const std::string records = [] {
        std::string all =
            read_file(fs::path(TAMSEL_SOURCE_DIR) / "tests" / "golden" / "empty" / "expected.out");
        return all.substr(0, all.rfind(':'));
    }();
    return records;
}

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

#ifndef _WIN32  // the shell and scratch directories, for the tests that run programs

// Runs a command line with /bin/sh; returns its exit status, or -1 when it did not exit.
inline int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The first of the tools that is not on PATH, or "" when all are there.
inline std::string missing_tool(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (shell(std::string("command -v ") + tool + " > /dev/null 2>&1") != 0) return tool;
    return "";
}

// A missing tool fails the test under CI=true, which installs it, and skips it elsewhere.
#define REQUIRE_TOOLS(...)                                                              \
    do {                                                                                \
        const std::string missing = missing_tool({__VA_ARGS__});                        \
        if (!missing.empty()) {                                                         \
            if (in_ci()) FAIL() << missing << " is missing; .ci/run installs it";       \
            GTEST_SKIP() << missing << " is not installed";                             \
        }                                                                               \
    } while (0)

#ifdef TAMSEL_PROGRAM  // in the tests that run the program

// The program's command line: TAMSEL_PROGRAM when it is set (for instance "wine tamsel.exe"),
// otherwise the program just built, started through the build's emulator where it has one.
inline std::string program() {
    const char* override_command = std::getenv("TAMSEL_PROGRAM");
    if (override_command != nullptr) return override_command;
    const std::string emulator = TAMSEL_EMULATOR;
    return (emulator.empty() ? "" : emulator + " ") + quoted(TAMSEL_PROGRAM);
}

// TAMSEL_WINDOWS_TEXT=1: the program writes Windows text streams, every line in CR LF.
inline bool windows_text() {
    const char* flag = std::getenv("TAMSEL_WINDOWS_TEXT");
    return flag != nullptr && std::string(flag) == "1";
}

inline std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
    return s;
}

// Text as the program writes it: with CR LF line ends on Windows.
inline std::string as_written(const std::string& text) {
    if (!windows_text()) return text;
    return replace_all(replace_all(text, "\r\n", "\n"), "\n", "\r\n");
}

#endif  // TAMSEL_PROGRAM

// A child process that runs `start` (which execs, or else it exits with 127), killed and
// reaped on destruction if it is still running.
class ChildProcess {
public:
    template <class Start>
    explicit ChildProcess(Start start) : pid_(fork()) {
        if (pid_ == 0) {
            start();
            _exit(127);
        }
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exited()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool exited() {
        if (!exited_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return exited_;
    }

    // Its exit status, or -1 when it has not exited within `limit` or was ended by a signal.
    int wait(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!exited() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return exited() && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    void signal(int number) {
        if (!exited()) kill(pid_, number);
    }

private:
    pid_t pid_;
    bool exited_ = false;
    int status_ = 0;
};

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

#endif  // _WIN32

}  // namespace test_support
