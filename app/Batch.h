// The programs without a window: a job named by the first argument runs the
// same core code as the window's buttons, with the settings file of the
// working directory (read only), and reports on the terminal.
//
//   modupd4620 update  [--simulate[=STATION]] [--trace=FILE] [--json]
//   modupd4620 produce --serial=N [--boot=FILE] [--simulate[=STATION]] [--trace=FILE] [--json]
//   modupd2520 produce [--simulate[=STATION]] [--trace=FILE] [--json]
//   modupd4620 detect | modupd2520 detect   [same options]
//   --help, --version
//
// Each log line goes to standard output as the window's log shows it;
// dialogs and the verdict go to standard error. --json prints one JSON
// object instead. Nothing here touches Qt, so a job needs no display.
#pragma once

#include <string>
#include <string_view>

#include "base/VariantProfile.h"

namespace korv {

// Exit statuses of a job.
enum BatchExit : int {
    kExitOk = 0,            // the job succeeded
    kExitFailed = 1,        // the job ran and failed (verdict "X")
    kExitUsage = 2,         // bad command or option, a serial number the sequence refuses
    kExitNoProgrammer = 3,  // no programmer found
    kExitUnknownChip = 4,   // the chip was not recognised
    kExitImageNotLoaded = 5 // an image or file could not be loaded
};

// True when the command line asks for a job rather than the window: the
// first argument is a word (a command, known or not), or --help / -h /
// --version is given.
bool IsBatchCommandLine(int argc, char** argv);

// Runs the job and returns its exit status.
int RunBatch(int argc, char** argv, const VariantProfile& profile);

// What RunBatch would refuse the command line with, without running
// anything: the usage error (of the command, its options or --simulate and
// --trace), or empty when it asks for a job, --help or --version.
std::string BatchCommandLineError(int argc, char** argv, const VariantProfile& profile);

// The usage text of the program (what --help prints).
std::string BatchUsage(const VariantProfile& profile);

// What --version prints: the program, the package's version (the one the
// journal's records carry), the main window's caption and its version
// label: "modupd4620 1.0.0: <caption>; Версия  оболочки  5.1  от 16.09.2009".
std::string VersionText(const VariantProfile& profile);

// A JSON string literal of UTF-8 text: quotes, backslash and control
// characters escaped, bytes that are not UTF-8 replaced by U+FFFD.
std::string JsonString(std::string_view text);

} // namespace korv
