// Reading a whole file into a fixed buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korv {

// Reads the file at path into buf (at most capacity bytes) and sets length.
// False on any failure, with the system's message in error: the file cannot
// be opened or read, it is not a regular file, or it does not fit into the
// buffer ("File too large").
bool ReadFileToBuffer(const std::string& path, char* buf, size_t capacity, size_t& length, std::string& error);

// True when path names an existing regular file.
bool FileExists(const std::string& path);

// Upper-cased (ASCII) extension of the file name in path, with its dot
// (".BIN"); empty when the name has none. Dots in folder names do not count;
// both '/' and '\\' separate folders.
std::string UpperFileExt(std::string_view path);

} // namespace korv
