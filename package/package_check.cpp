#include "package/package_check.h"

#include <cstring>
#include <exception>

#include "package/package_format.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/registry_upper.h"

namespace tvm::package {

namespace {

// The product name of an NT-family Windows, upper-cased; empty for the 9x
// family and whenever the registry cannot be read.
std::string ntProductName() { return platform::UpperStringOrEmpty(platform::kNtCurrentVersionKey, "productname"); }

bool endsWithTrailer(const std::string& path) {
    try {
        if (!win::SetFileAttributes(path, 0)) return false;
        win::File f(path, win::File::Mode::Read);
        const int64_t size = f.size();
        if (size < 4) return false;
        char last[4];
        f.seek(size - 4);
        if (f.read(last, 4) != 4) return false;
        // Four bytes are read but only the last three compared, so a file holding just "654" is
        // already refused by the size test.
        return std::memcmp(last + 1, kPackageTrailer, 3) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string LocalCopyPath(const std::string& packagePath) {
    // A colon cuts as well: "a:main.pkg" gives "c:\TVMmain.pkg". A bare name is kept whole.
    const size_t sep = packagePath.find_last_of("\\:");
    return "c:\\TVM" + (sep == std::string::npos ? packagePath : packagePath.substr(sep + 1));
}

PackageVerdict CheckPackage(std::string& packagePath, const std::function<void()>& closeMainWindow) {
    PackageVerdict verdict;
    verdict.incompatibleWith = ntProductName();
    const bool ntFamily = !verdict.incompatibleWith.empty();
    // The warning comes before anything is done to the package.
    if (ntFamily) {
        platform::MessageDlg(kMsgNonCompatible + verdict.incompatibleWith, platform::MsgKind::Warning,
                             platform::MsgButtons::Ok);
        if (closeMainWindow) closeMainWindow();
    }
    std::string examined = packagePath;
    if (ntFamily) {
        examined = LocalCopyPath(packagePath);
        win::CopyFile(packagePath, examined, false);
    }
    verdict.accepted = endsWithTrailer(examined);
    if (ntFamily && win::FileExists(examined)) win::DeleteFile(examined);
    return verdict;
}

std::string LocalPackageCopy(const std::string& packagePath) {
    if (ntProductName().empty()) return packagePath;
    const std::string copy = LocalCopyPath(packagePath);
    win::CopyFile(packagePath, copy, false);
    return copy;
}

}  // namespace tvm::package
