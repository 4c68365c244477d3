// Runs the built programs as an operator's script runs them: without a
// display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset), in a given
// working directory, with both output streams captured (not a terminal).
#pragma once

#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace korv::test {

// The folder of the built programs and sample files.
inline const std::string kBin = std::string(KORV_BINARY_DIR) + "/bin/";

struct Result {
    int exit = -1;
    std::string out;
    std::string err;
};

// Runs bin/<program> with args in dir; stdout and stderr go to files.
inline Result RunProgram(const std::string& dir, const std::string& program, const std::vector<std::string>& args)
{
    const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        const std::string path = kBin + program;
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    Result r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = testutil::ReadFile(outPath);
    r.err = testutil::ReadFile(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return r;
}

inline bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One row of a table of command lines: the program, its arguments, and what
// the run must end with.
struct CommandCase {
    const char* program;
    std::vector<std::string> args;
    int exit;
    std::vector<std::string> inOut; // parts of standard output
    std::vector<std::string> inErr; // parts of standard error
};

// The command line as the failure messages show it.
inline std::string CommandText(const CommandCase& c)
{
    std::string text = c.program;
    for (const std::string& a : c.args)
        text += " " + a;
    return text;
}

// Runs the row's command line in dir and checks its exit status and the
// parts of both streams; the run, for the checks a table adds.
inline Result ExpectCommand(const std::string& dir, const CommandCase& c)
{
    const std::string name = CommandText(c);
    Result r = RunProgram(dir, c.program, c.args);
    EXPECT_EQ(r.exit, c.exit) << name << "\n" << r.out << r.err;
    for (const std::string& part : c.inOut)
        EXPECT_TRUE(Has(r.out, part)) << name << ": no \"" << part << "\" in\n" << r.out;
    for (const std::string& part : c.inErr)
        EXPECT_TRUE(Has(r.err, part)) << name << ": no \"" << part << "\" in\n" << r.err;
    return r;
}

} // namespace korv::test
