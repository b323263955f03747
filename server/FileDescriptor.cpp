/*
 * Owns one descriptor and closes it on destruction; negative values are left alone.
 */
#include "server/FileDescriptor.h"

#include <unistd.h>

namespace tarnwick {

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace tarnwick
