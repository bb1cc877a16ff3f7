// What a volume answers (volume.h).
#include "platform/volume/volume.h"

#include <cerrno>

namespace tvm::win::volume {

// A used-up quota counts as a full disk. Anything without a case, 0 included, falls to Denied, so
// this is for a call already known to have failed.
Status commonStatus(int err) {
    switch (err) {
        case ENOTDIR: return Status::PathNotFound;
        case EEXIST: return Status::Exists;
        case ENOTEMPTY: return Status::NotEmpty;
        case ENOSPC:
        case EDQUOT: return Status::DiskFull;
        case ENAMETOOLONG: return Status::NameTooLong;
        case EILSEQ:
        case EINVAL: return Status::InvalidName;
        case ETXTBSY:
        case EBUSY: return Status::Busy;
        default: return Status::Denied;
    }
}

}  // namespace tvm::win::volume
