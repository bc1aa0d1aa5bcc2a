// Path resolver: backslash paths of the data folder mapped onto a case-sensitive file system.
#pragma once
#include <QString>

namespace platform {

// Turns '\' into '/' and, where a component does not exist with its exact case,
// matches it case-insensitively against the directory's entries. Components that
// cannot be matched are kept as written, so the result is always a usable path.
QString resolvePath(const QString& path);

bool fileExists(const QString& path);       // a regular file (through the resolver)
bool directoryExists(const QString& path);  // a directory (through the resolver)

// A path as a message shows it to the user: with this system's separators.
QString displayPath(const QString& path);

// Folder of the running executable, native separators turned to '/', no trailing '/'
// (except for the root "/").
QString executableFolder();

// Forget cached directory listings (after the tree was changed by the program itself).
void clearPathCache();

}  // namespace platform
