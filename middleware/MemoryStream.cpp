/*
 * Implements the stream's copying reads and its writes. Reads stop at the end and advance by the
 * count taken; writes grow the buffer as needed.
 */
#include "MemoryStream.h"

#include <cstring>

std::size_t TMemoryStream::Read(void* dst, std::size_t n)
{
    const std::size_t take = n < Remaining() ? n : Remaining();
    if (take) std::memcpy(dst, m_data.data() + m_pos, take);
    m_pos += take;
    return take;
}

std::string TMemoryStream::ReadBytes(std::size_t n)
{
    const std::size_t take = n < Remaining() ? n : Remaining();
    std::string out = m_data.substr(m_pos, take);
    m_pos += take;
    return out;
}

void TMemoryStream::Write(const void* src, std::size_t n)
{
    if (!n) return;
    // Growing only past the end keeps the later bytes when writing mid-stream.
    if (m_pos + n > m_data.size()) m_data.resize(m_pos + n);
    std::memcpy(m_data.data() + m_pos, src, n);
    m_pos += n;
}
