// The folder view as a volume (volume.h): a place is a resolved Target, and
// each act goes through the folder that holds its last name, held open.
// Not for use above the platform.
#pragma once

#include "platform/volume/folder/folder_view.h"
#include "platform/volume/volume.h"

namespace tvm::win::detail {

class FolderPlace final : public volume::Place {
public:
    explicit FolderPlace(Target t) : t_(std::move(t)) {}

    // The resolved target itself, for the folder view's own use (FileAt,
    // ForceDirectories) and what the layer now knows of it.
    Target& target() { return t_; }
    const Target& target() const { return t_; }
    // After makeFolder: the new folder, held open (null when it could not be).
    const HeldDir& madeFolder() const { return made_; }
    // A file opened for writing through this place and closed without a
    // time stays open until the place goes (see kept_): for a caller whose
    // closes tell nothing (File's), which sets the time next (FileAt).
    void keepFilesClosed() { keepClosed_ = true; }

    const std::string& computer() const override { return t_.r.computer; }
    const std::string& windowsPath() const override { return t_.r.windowsPath; }
    bool isRoot() const override { return t_.r.isRoot; }
    bool remote() const override { return false; }
    volume::Status lookup() const override { return volume::Status::Ok; }
    bool exists() const override { return t_.exists; }
    volume::Status missing() const override;
    bool isFolder() const override { return t_.exists && S_ISDIR(t_.st.st_mode); }
    bool isFile() const override { return t_.exists && S_ISREG(t_.st.st_mode); }
    uint32_t attributes() const override;
    struct timespec modified() const override {
        return t_.st.st_mtim;
    }
    uint64_t size() const override { return static_cast<uint64_t>(t_.st.st_size); }
    bool mayChange() const override { return !isHardLinked(t_.st); }
    bool hasNamesake() const override;
    bool holdsSameFile(const volume::Place& other) const override;
    bool isSameEntry(const volume::Place& other) const override;

    volume::Status makeFolder() override;
    volume::Status removeFolder() override;
    volume::Status removeFile() override;
    volume::Status renameTo(volume::Place& to) override;
    volume::Status storeAttributes(uint32_t attributes) override;
    volume::Status setModified(const struct timespec& when) override;
    std::unique_ptr<volume::Stream> open(volume::OpenMode mode, volume::Status& status) override;
    volume::Status list(const std::function<bool(const std::string&)>& wanted,
                        std::vector<volume::Entry>& out) override;
    volume::Status shortPath(std::string& out) override;
    Resolved resolved() const override {
        Resolved r = t_.r;
        r.host = t_.host;
        return r;
    }

private:
    // The file made or written through this place, when the stream opened
    // on it was closed without a time: kept open until the place goes (or
    // acts on the entry otherwise), so that the time and attributes given
    // right after go through the file itself, not its name.
    int keptFile() const { return kept_ && *kept_ ? kept_->get() : -1; }
    // The name was taken by someone else since it was looked up (an open
    // that was to make the file found it there): what is there now. Exists
    // when the caller may open it as found, else why not.
    volume::Status lookAgain();

    Target t_;
    HeldDir made_;
    std::shared_ptr<platform::host::Fd> kept_;
    bool keepClosed_ = false;
};

// The status of an errno the host gave for an act on `host`: ENOENT is
// NotFound or PathNotFound as the folder above it is there or not.
volume::Status hostStatus(int err, const fs::path& host);

}  // namespace tvm::win::detail
