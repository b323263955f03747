/*
 * Supplies a request body from either a borrowed memory view or an open file, behind one read and
 * seek pair. Each factory sets exactly one source, and read and seek branch on whether a file is
 * open. position_ counts the bytes delivered in either mode.
 */
#include "http/ASIInputStream.h"

#include <cstring>

namespace tarnwick {

std::unique_ptr<ASIInputStream> ASIInputStream::inputStreamWithData(std::string_view data)
{
    std::unique_ptr<ASIInputStream> stream(new ASIInputStream());
    // Only the view is kept, so the caller's bytes must outlive the stream.
    stream->data_ = data;
    return stream;
}

std::unique_ptr<ASIInputStream> ASIInputStream::inputStreamWithFileAtPath(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file)
        return nullptr;
    std::unique_ptr<ASIInputStream> stream(new ASIInputStream());
    stream->file_ = file;
    return stream;
}

ASIInputStream::~ASIInputStream()
{
    if (file_)
        std::fclose(file_);
}

long ASIInputStream::read(char* buffer, std::size_t maxLength)
{
    if (file_) {
        const std::size_t got = std::fread(buffer, 1, maxLength, file_);
        if (got == 0 && std::ferror(file_))
            return -1;
        position_ += got;
        return static_cast<long>(got);
    }
    if (position_ >= data_.size())
        return 0;
    const std::size_t n = std::min<std::size_t>(maxLength, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return static_cast<long>(n);
}

bool ASIInputStream::seek(std::uint64_t offset)
{
    if (file_) {
        if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
            return false;
    } else if (offset > data_.size()) {
        // Seeking to exactly the size is allowed; the next read then returns 0.
        return false;
    }
    position_ = offset;
    return true;
}

}  // namespace tarnwick
