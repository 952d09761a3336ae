/*
 * Reads an image in sequence through the host's callback, moving the file offset on by the bytes
 * delivered. A short or zero count is passed back to the caller as it is, without a retry.
 */
#include "radio/bufferedreader.h"

#include <cstring>

BufferedReader::BufferedReader(ReadCallback callback, void *context) : m_callback(callback), m_context(context) {}

void BufferedReader::SetProgressUpdate(ProgressInterface *sink)
{
    m_sink = sink;
    // Attaching a sink also turns reporting back on after SetProgressEnable(false).
    m_progressEnabled = true;
}

void BufferedReader::SetFileOffset(uint64_t offset)
{
    m_fileOffset = offset;
    // Staged bytes belong to the old offset and must not be served after a jump.
    m_fillCount = 0;
    m_readPosition = 0;
}

uint64_t BufferedReader::fetch(u8 *buffer, uint64_t size)
{
    if (!m_callback || size == 0)
        return 0;
    const uint64_t delivered = m_callback(m_fileOffset, buffer, size, m_context);
    // The cap keeps a callback's oversized answer from running the copy in Read past the staging
    // buffer.
    return delivered > size ? size : delivered;
}

size_t BufferedReader::Read(u8 *buffer, size_t n)
{
    // Reports the requested size before reading, even if fewer bytes arrive.
    if (m_sink && m_progressEnabled)
        m_sink->UpdateProgress(n);
    const uint64_t unread = m_fillCount > m_readPosition ? m_fillCount - m_readPosition : 0;
    const size_t taken = static_cast<size_t>(unread < n ? unread : n);
    if (taken)
        std::memcpy(buffer, m_staging + m_readPosition, taken);
    m_readPosition += taken;
    if (taken == n)
        return n;

    m_readPosition = 0;
    const size_t wanted = n - taken;
    size_t delivered = 0;
    if (wanted == kStagingBytes) {
        m_fillCount = fetch(m_staging, kStagingBytes);
        m_fileOffset += m_fillCount;
        delivered = static_cast<size_t>(m_fillCount);
        std::memcpy(buffer + taken, m_staging, delivered);
        // Marks the staged bytes as consumed; otherwise the next Read would return them twice.
        m_readPosition = m_fillCount;
    } else {
        m_fillCount = 0;
        delivered = static_cast<size_t>(fetch(buffer + taken, wanted));
        m_fileOffset += delivered;
    }
    return taken + delivered;
}

size_t BufferedReader::Skip(size_t n)
{
    size_t skipped = 0;
    u8 byte;
    // Reading instead of moving the offset reveals an image that ends early.
    while (skipped < n && Read(&byte, 1) == 1)
        ++skipped;
    return skipped;
}
