// Files and folders of the simulated Windows, named by Windows paths:
//   "C:\Tavelmo\bin\x.exe", "c:\liste.dat", relative names ("data.dat",
//   "BD\Disk1\SETUP.EXE") against the session's current folder, and share
//   paths "\\COMPUTER\C\rest".
// Paths are CP1252 byte strings; host names are UTF-8. A component is found
// exactly first, then without regard to ASCII case (among entries made from
// outside that differ only in case, the first in byte order); new names keep
// the case given. A file with such a namesake cannot be deleted, so a replace
// (delete, then write) never touches the namesake. ".." never climbs above a drive root or a share root, so no path
// leaves the world. DOS attributes are honoured by this layer itself (a
// read-only file cannot be written, replaced or deleted, also as root).
//
// Functions that return bool set the thread's last error (GetLastError) on
// failure, with the Windows codes below.
//
// On disk: attributes are kept in the extended attribute user.DOSATTRIB, the
// record an SMB server keeps (dos_attrib.h; the older user.tvm.dosattrib,
// decimal, is read when it is missing), with read-only mirrored to the
// owner's write bit; short names fixed at creation in user.tvm.sfn (rule
// in volume/short_names.cpp). Every host path is resolved beneath the world's
// root and opened there (host_io.h): links anywhere on the way
// (computers/NAME, drives, below a drive) that lead out of the world, or
// nowhere, are refused (ERROR_ACCESS_DENIED). Only regular files are
// opened: a FIFO or a device is refused the same way.
//
// Shares of a computer whose network.ini entry says "smb = HOST:PORT" are
// not world folders: their paths are places on the SMB volume
// (volume/smb/smb_client.h), which this layer acts on with the same rules,
// answers and journal lines as on the folder view (volume/volume.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tvm::win {

namespace volume {
class Place;   // a resolved path on a volume (volume/volume.h)
class Stream;  // a file open on a volume
}  // namespace volume

// Windows error codes used by the layer.
inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
inline constexpr uint32_t ERROR_NOT_READY = 21;
inline constexpr uint32_t ERROR_WRITE_FAULT = 29;
inline constexpr uint32_t ERROR_READ_FAULT = 30;
inline constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr uint32_t ERROR_HANDLE_EOF = 38;
inline constexpr uint32_t ERROR_BAD_NETPATH = 53;
inline constexpr uint32_t ERROR_NETNAME_DELETED = 64;  // the server went away while a file was open
inline constexpr uint32_t ERROR_BAD_NET_NAME = 67;
inline constexpr uint32_t ERROR_FILE_EXISTS = 80;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_DISK_FULL = 112;
inline constexpr uint32_t ERROR_INVALID_NAME = 123;
inline constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr uint32_t ERROR_MORE_DATA = 234;
inline constexpr uint32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr uint32_t ERROR_DIRECTORY = 267;

uint32_t GetLastError();
void SetLastError(uint32_t code);

// DOS attribute bits.
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Where a Windows path lands in the world.
struct Resolved {
    std::string computer;        // computer whose drive it is
    char drive = 'C';            // drive letter, upper case
    std::string windowsPath;     // normalised: "C:\Tavelmo\bin\x.exe" or "\\PC\C\x"
    std::filesystem::path host;  // host path (components matched without case where they exist)
    bool isRoot = false;         // the drive or share root itself
};

// Resolves a Windows path. Fails (nullopt + last error) for an empty path,
// an unknown drive, an unreachable share (ERROR_BAD_NETPATH/ERROR_BAD_NET_NAME),
// or a name Windows would refuse.
std::optional<Resolved> ResolvePath(const std::string& path);

// Normalises a Windows path the way Windows does (current folder, "." and
// "..", duplicate separators) without touching the disk: "C:\a\..\b" -> "C:\b".
std::string FullPathName(const std::string& path);

bool FileExists(const std::string& path);             // a file (not a folder)
bool DirectoryExists(const std::string& path);        // a folder (drive roots included)
uint32_t GetFileAttributes(const std::string& path);  // INVALID_FILE_ATTRIBUTES when absent
bool SetFileAttributes(const std::string& path, uint32_t attributes);

bool CreateDirectory(const std::string& path);   // one level; fails when it exists
bool ForceDirectories(const std::string& path);  // with parents; true when it exists afterwards
bool RemoveDirectory(const std::string& path);   // empty folder only
bool DeleteFile(const std::string& path);        // refuses read-only files (ERROR_ACCESS_DENIED)
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists);
bool MoveFile(const std::string& from, const std::string& to);  // fails when `to` exists

// DOS date-time (high word date, low word time, local time) of the last write.
bool SetFileDosDateTime(const std::string& path, uint32_t dosDateTime);
std::optional<uint32_t> GetFileDosDateTime(const std::string& path);
// DOS date-time <-> host time (local time zone of the host).
std::optional<std::filesystem::file_time_type> DosDateTimeToFileTime(uint32_t dosDateTime);
uint32_t FileTimeToDosDateTime(std::filesystem::file_time_type t);

// GetShortPathNameA: the 8.3 form of an existing path, upper case
// ("C:\Program Files\x.txt" -> "C:\PROGRA~1\X.TXT"). nullopt when a
// component does not exist.
std::optional<std::string> GetShortPathName(const std::string& path);

// Folder listing (FindFirst/FindNext with faAnyFile less hidden and system):
// pattern is "folder\*.*" or "folder\*.ext" style. "." and ".." are returned
// for folders other than a drive root, like Windows does.
struct FindEntry {
    std::string name;       // long name, CP1252
    std::string shortName;  // 8.3 name
    uint32_t attributes = 0;
    uint64_t size = 0;
    uint32_t dosDateTime = 0;
};
std::vector<FindEntry> FindFiles(const std::string& pattern, bool includeHiddenAndSystem = false);

// While one lives (on this thread), the layer keeps an index of the names
// and short names of each folder it looks into, so that making many files
// in one folder does not read the whole folder again for each. The layer
// keeps the index up to date with its own changes; a folder changed from
// outside (its modification time moved) is read again. (A change the host
// dates no later than the layer's own last change there, within the grain
// of the host's clock, is taken for the layer's own.) The folders a path
// leads through are remembered too, so a path is not looked up name by
// name again: the layer forgets them when it removes or renames a folder,
// but a folder renamed or removed from outside while the scope lives is not
// noticed. The index holds the folders looked into last (a bounded number
// of them); a folder dropped from it is read again when needed. Within a
// scope the capacities of the drives (drive_capacity.h) and the conversion
// of each DOS date to host time are also looked up once. Scopes nest.
class FolderIndexScope {
public:
    FolderIndexScope();
    ~FolderIndexScope();
    FolderIndexScope(const FolderIndexScope&) = delete;
    FolderIndexScope& operator=(const FolderIndexScope&) = delete;
};

// Whole-file helpers. Read returns nullopt on failure; write creates or
// replaces (false when read-only, missing folder...); append creates when absent.
std::optional<std::string> ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool AppendFileBytes(const std::string& path, const std::string& bytes);
std::optional<uint64_t> GetFileSize(const std::string& path);

// A byte file with a position, in the manner of Pascal's file of byte and
// text files. Operations throw InOutError carrying the Windows code.
class File {
public:
    enum class Mode {
        Read,            // existing file, read only
        ReadWrite,       // existing file, read and write (Reset on a writable file)
        Create,          // create or truncate (Rewrite)
        Append,          // existing file, writes go to its end
        CreateOrAppend,  // created when absent, writes go to its end
    };
    File();
    File(const std::string& path, Mode mode);  // throws InOutError
    ~File();
    File(File&&) noexcept;
    File& operator=(File&&) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const;
    size_t read(void* buffer, size_t count);  // returns bytes read, 0 at end
    void write(const void* buffer, size_t count);
    void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
    void seek(int64_t offset);
    // Pascal's Truncate: the file ends at the current position.
    void truncate();
    int64_t position() const;
    int64_t size() const;
    void close();  // idempotent; never throws
    // For a file open for writing: records it as written, as closing it
    // would (its journal line, the archive bit), and keeps it open. A file
    // rewritten many times in a row thus reads in the journal as if it had
    // been closed and opened again each time; it has its archive bit set
    // once.
    void recordWritten();
    // Truncate as the last step of a rewrite already recorded
    // (recordWritten): the file ends at the current position, and the line
    // recorded stays the rewrite's only one.
    void truncateRecorded();
    // Whether the file's length counts against a drive's capacity
    // (volume/folder/drive_capacity.h): in a world with a capacity file on
    // any drive, or on a share (not known there).
    bool lengthCounts() const;
    // Host descriptor, for the layer's own use.
    int nativeHandle() const { return fd_; }

    // Text helpers: a line ends at CR LF, LF or CR; Ctrl-Z (26) ends the text.
    bool readLine(std::string& line);  // false at end of text
    bool eof();

private:
    std::unique_ptr<volume::Stream> stream_;
    int fd_ = -1;  // the stream's host descriptor (-1 on an SMB share)
    std::string path_;
    std::string computer_;
    bool written_ = false;
    bool created_ = false;
    bool append_ = false;
    // small read-ahead buffer for readLine; pendingPos_ is the next byte
    std::string pending_;
    size_t pendingPos_ = 0;
    bool textEnded_ = false;
    bool archived_ = false;  // the archive bit is known to be set
    // The host file open (device, inode), once FileAt has asked.
    mutable bool identified_ = false;
    mutable uint64_t device_ = 0, inode_ = 0;

    friend class FileAt;
    void open(volume::Place& place, Mode mode);
    void requireOpen() const;
    size_t pendingSize() const { return pending_.size() - pendingPos_; }
    bool fill();  // reads ahead; false at the end of the file
    void dropPending();
    void journalChanges() noexcept;
};

// One path resolved once, for a short run of operations on the file it
// names (the package expansion replaces, dates and gives attributes to each
// member through one). Each operation does what the function of the same
// name does with the path (the same checks, results, last errors and
// journal lines); the walk of the path's folders is not made again, and
// what the layer knows of the file follows its own changes through this
// object. Meant for operations that follow each other at once: a change
// made from outside to the path in between is not looked for.
class FileAt {
public:
    explicit FileAt(const std::string& path);
    ~FileAt();
    FileAt(const FileAt&) = delete;
    FileAt& operator=(const FileAt&) = delete;

    const std::string& path() const;  // as given
    // The folder that would hold the file was there when the path was
    // resolved (false when not known).
    bool folderFound() const;
    bool fileExists() const;  // FileExists, as resolved
    bool deleteFile();        // DeleteFile
    // After a deleteFile that succeeded: whether the file deleted may be
    // the one `f` has open (false only when the layer knows it was
    // another).
    bool deletedMayBe(const File& f) const;
    File create();               // File(path, File::Mode::Create); throws InOutError
    File open(File::Mode mode);  // File(path, mode); throws InOutError
    // File(path, ReadWrite); when that finds no file (ERROR_FILE_NOT_FOUND),
    // File(path, Create). Throws InOutError.
    File openOrCreate();
    bool setFileDosDateTime(uint32_t dosDateTime);  // SetFileDosDateTime
    bool setFileAttributes(uint32_t attributes);    // SetFileAttributes

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace tvm::win
