/*
 * Forwards every character to target_ and adds to count_ each character it is handed, whether or
 * not the target takes it; sync passes flushing on to the target.
 */
#include "cli/CountingStreamBuf.h"

namespace tarnwick {

CountingStreamBuf::int_type CountingStreamBuf::overflow(int_type c)
{
    // EOF is not a character: it is neither counted nor forwarded.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    ++count_;
    return target_->sputc(traits_type::to_char_type(c));
}

std::streamsize CountingStreamBuf::xsputn(const char* text, std::streamsize size)
{
    count_ += static_cast<std::uint64_t>(size);
    return target_->sputn(text, size);
}

int CountingStreamBuf::sync()
{
    return target_->pubsync();
}

}  // namespace tarnwick
