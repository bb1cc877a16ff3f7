// A computer's registry.reg: the hive as the file holds it now. Every change
// is saved atomically under a lock (temp file, fsync, rename), re-reading the
// file first, so two processes never lose each other's writes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/world/hive.h"

namespace tvm::platform {

// The on-disk hive of one computer. Each operation looks at the file again
// (see read()); each change runs under an exclusive lock: load, apply, save
// atomically.
class RegistryFile {
public:
    // The file, its lock and its temporary files are opened beneath `root`
    // (the world's root; by default the file's own folder): a link that
    // leads out is refused. The file must be a regular file of at most
    // kMaxRegistryBytes (world.h), or load() throws WorldError naming it.
    explicit RegistryFile(std::filesystem::path file, std::filesystem::path root = {});
    RegistryHive load() const;  // empty hive when the file does not exist
    // The same, shared with the later reads for as long as the file stays
    // the one it was read from (no copy of a large hive for each lookup).
    //
    // The parsed hive is shared by every RegistryFile of the process over
    // the same file and root, and reused while the file keeps its identity:
    // device, inode, size, modification and change times to the nanosecond.
    // Every save replaces the file and drops the shared hive, saved or not;
    // a change made by anyone else in place changes the change time. Host
    // time stamps can be coarser than the changes (a clock tick, or seconds
    // on some file systems): a hive read less than two seconds after its
    // file last changed is reused only when the file's bytes are still those
    // it was parsed from. A registry.reg that is a link is not cached. Safe
    // to call from several threads.
    std::shared_ptr<const RegistryHive> read() const;
    // Applies `change` to the freshly loaded hive and saves it; returns false
    // (nothing saved) when the file cannot be written, or when the changed
    // hive's text would pass kMaxRegistryBytes (it could not be read again).
    template <class F>
    bool update(F&& change) {
        return updateImpl([&](RegistryHive& h) { change(h); });
    }
    const std::filesystem::path& path() const { return file_; }
    // False when a change could not be saved: registry.reg or its folder
    // lacks owner write permission (checked by hand: we may run as root).
    bool writable() const;

private:
    bool updateImpl(const std::function<void(RegistryHive&)>& change);
    RegistryHive parseText(const std::string& text) const;  // WorldError names the file
    void forget() const;                                    // drops the shared hive of this file
    std::filesystem::path file_;
    std::filesystem::path root_;
};

}  // namespace tvm::platform
