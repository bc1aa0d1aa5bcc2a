// Registry-like settings store of the current user: typed values under backslash key paths.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace platform {

// Thrown by a failed read (missing value, value of another type) or a failed write.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class RegType { None, String, DWord, Binary };

// One object per use, like the class library's registry wrapper: open a key, read or
// write values, close. Writes are collected and committed at CloseKey (and in the
// destructor) under the store's lock with an atomic replace; only the values this
// object changed are written, so concurrent programs never lose each other's values.
// The store file lives under $XDG_CONFIG_HOME (see storeFilePath()). Key paths starting
// with '\\' are absolute; others are relative to the open key (to the root when none is).
// Key and value names compare without regard to case, as the registry's do.
// A store that exists but cannot be read makes OpenKey fail and CreateKey throw. Damaged lines of
// a settings file are kept as they stand and not read (named once on standard error); a file that
// is no settings file (neither a header nor a section line) is kept beside the store under a new
// name and a new store is started (said once on standard error); a store file marked read-only is
// read but never written.
class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    bool CreateKey(const QString& key);              // absolute path under HKEY_CURRENT_USER
    bool OpenKey(const QString& key, bool canCreate);
    bool KeyExists(const QString& key);
    bool DeleteKey(const QString& key);              // the key, its values and subkeys
    void CloseKey();                                 // commits pending writes
    QString CurrentPath() const;

    qint32 ReadInteger(const QString& name);         // throws unless a DWORD is stored
    bool ReadBool(const QString& name);              // ReadInteger(name) != 0
    QString ReadString(const QString& name);         // "" when missing; throws for another type
    QByteArray ReadBinary(const QString& name);      // throws unless binary is stored
    void WriteInteger(const QString& name, qint32 value);
    void WriteBool(const QString& name, bool value);
    void WriteString(const QString& name, const QString& value);
    void WriteBinary(const QString& name, const QByteArray& value);
    bool ValueExists(const QString& name);
    RegType GetDataType(const QString& name);
    bool DeleteValue(const QString& name);
    QStringList GetValueNames();
    QStringList GetKeyNames();

    // The file that holds the store: $XDG_CONFIG_HOME/qz4/registry.reg, unless
    // setStoreFile named another (an empty name returns to the default).
    static QString storeFilePath();
    static void setStoreFile(const QString& path);

    // For tests: called in every commit just before the store's lock is taken (Locking) and
    // once the store has been read under it, before it is written (Read). Set it before any
    // other thread uses the store; an empty function (the default) calls nothing.
    enum class CommitPoint { Locking, Read };
    static void setCommitHook(std::function<void(CommitPoint)> hook);

private:
    struct Impl;
    Impl* d;
};

}  // namespace platform
