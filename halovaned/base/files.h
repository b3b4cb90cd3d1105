#pragma once

// Opening the files the server is given by name: only regular files, and never a
// wait for the other end of a FIFO.

#include <sys/types.h>

#include <string>

// Opens `path` with `flags` (O_RDONLY, or O_WRONLY with O_APPEND and O_CREAT), blocking
// I/O and close-on-exec. -1 when it cannot be opened, `problem` the system's reason;
// -2 when it is not a regular file, `problem` such as "is a folder, not a file".
int OpenRegularFile(const std::string& path, int flags, std::string& problem);

// Reads a file that holds a secret (a token, a password), at most `limit` bytes: only a
// regular file that others may neither read nor write, opened without waiting, so that
// a FIFO named there never holds up the start. False with `problem`, such as "may be read
// by anyone; refused (chmod o-rwx FILE)".
bool ReadPrivateFile(const std::string& path, size_t limit, std::string& text,
                     std::string& problem);

// Reads what is left of the file and closes it; false when it holds more than `limit`
// bytes or reading failed (`problem` says which).
bool ReadAndClose(int fd, size_t limit, std::string& text, std::string& problem);

// Appends `data` whole or not at all to a file opened with O_APPEND: what a full disk or
// a size limit cut off is taken back, so the file never holds half of it. False with the
// system's reason.
bool AppendWhole(int fd, const std::string& data, std::string& problem);

// `data` replaces the file at `path` whole, or nothing changes: written to a new file of a
// name of its own beside it (never through a link, never into a file that is there),
// flushed to the disk, then renamed over `path`, with `mode` for its permissions. With
// `backup`, what `path` held before stays as `path`.bak. False with the system's reason.
bool ReplaceFile(const std::string& path, const std::string& data, mode_t mode, bool backup,
                 std::string& problem);
