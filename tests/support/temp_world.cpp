/*
 * Builds a world in a temporary folder, installs a session and scripted messages over it, and
 * turns Windows paths into host paths inside it. The constructor goes from folder to world,
 * session, installed session and messages; the destructor lets go in the reverse order and removes
 * the folder last. host() takes the computer name and the drive or share root from the session,
 * then walks the rest of the path on the real disk, one component at a time.
 */
#include "tests/support/temp_world.h"

#include <stdlib.h>

#include <stdexcept>

#include "platform/text.h"

namespace tvm::test {

namespace fs = std::filesystem;

namespace {

fs::path makeTempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "tvmworld-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    return fs::path(tmpl);
}

// Tests may leave read-only files or folders behind; make everything
// removable before removing.
void removeTree(const fs::path& root) {
    std::error_code ec;
    fs::remove_all(root, ec);
    // The permission walk below is needed only when the plain removal fails.
    if (!ec) return;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        // permissions() follows links, so changing a link would change its target, which may lie
        // outside the tree.
        if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
}

}  // namespace

TempWorld::TempWorld(const platform::WorldSpec& plan) : root_(makeTempFolder()) {
    try {
        auto world = platform::createWorld(root_, plan);
        session_ = std::make_shared<platform::Session>(std::move(world));
        scopedSession_ = std::make_unique<platform::ScopedSession>(session_);
        messages_ = std::make_unique<platform::ScopedScriptedMessages>();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the folder has to be removed here.
        scopedSession_.reset();
        removeTree(root_);
        throw;
    }
}

TempWorld::~TempWorld() {
    messages_.reset();
    scopedSession_.reset();
    session_.reset();
    removeTree(root_);
}

platform::World& TempWorld::world() { return session_->world(); }

fs::path TempWorld::host(const std::string& windowsPath) const {
    const auto& world = session_->world();
    std::string path = windowsPath;
    fs::path p;
    size_t start;
    if (path.size() >= 2 && path[1] == ':') {
        p = world.driveFolder(session_->computerName(), path[0]);
        start = 2;
    } else if (path.rfind("\\\\", 0) == 0) {
        // \\COMPUTER\SHARE\rest
        size_t a = path.find('\\', 2);
        if (a == std::string::npos) throw std::invalid_argument("not a share path: " + windowsPath);
        size_t b = path.find('\\', a + 1);
        std::string computer = path.substr(2, a - 2);
        // For "\\PC\S\x", a is 4 and b is 6: the computer is "PC", the share "S", and the walk
        // starts at index 6.
        std::string share = path.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        auto rootOfShare = world.shareRoot(computer, share);
        if (!rootOfShare) throw std::invalid_argument("unreachable share: " + windowsPath);
        p = *rootOfShare;
        start = b == std::string::npos ? path.size() : b;
    } else {
        throw std::invalid_argument("not an absolute Windows path: " + windowsPath);
    }
    while (start < path.size()) {
        // Runs of backslashes count as one, and a trailing one adds no component.
        if (path[start] == '\\') {
            ++start;
            continue;
        }
        size_t bs = path.find('\\', start);
        std::string part = cp1252ToUtf8(path.substr(start, bs == std::string::npos ? std::string::npos : bs - start));
        start = bs == std::string::npos ? path.size() : bs + 1;
        // An existing entry is matched without regard to ASCII case.
        fs::path exact = p / part;
        std::error_code ec;
        // symlink_status sees the link itself, so a dangling link counts as existing. A component
        // with no match keeps the spelling given, so paths of files yet to be created work too.
        if (!fs::exists(fs::symlink_status(exact, ec))) {
            for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
                if (equalsNoCase(it->path().filename().string(), part)) {
                    exact = it->path();
                    break;
                }
            }
        }
        p = exact;
    }
    return p;
}

}  // namespace tvm::test
