#pragma once
// Which files the list editors of both programs may show and replace: plain
// text files named *.txt in the program directory, so that an editor can
// never read a key or rewrite a program, an INI, a lock, a log, a data or an
// index file.

#include <initializer_list>
#include <string>

// The file a list setting names (a bare file name taken in
// program_directory, which ends with '/'), or empty when value is empty or
// the file is refused: its name does not end in ".txt" (any letter case),
// it lies outside program_directory ("." , ".." and symbolic links of the
// directories resolved; for a new file, its directory), it is a symbolic
// link, not a regular file or has an execute bit, or it is one of the
// reserved files (the caller's data and log files, compared once
// resolved).
std::string permitted_list_path(const char* value, const char* program_directory,
                                std::initializer_list<const char*> reserved = {});

// Replaces the list file with length bytes of data (as write_file does) and
// leaves it without execute bits and unwritable by others: at most 0644, a
// new file 0600. 1 on success, 0 on failure (the old file then stays).
int save_list_file(const char* path, const char* data, long length);
