/*
 * Keeps one record of the latest request and response and hands it out once. A new request drops
 * the earlier response, so the two halves belong together.
 */
#include "radio/extendederror.h"

#include "radio/applicationpacket.h"

#include <cstring>

void ExtendedError::SetError(EXTENDED_ERROR error)
{
    m_record.error = error;
}

void ExtendedError::SetRequest(u16 id, const u8 *bytes, size_t size)
{
    m_record.requestCommandId = id;
    // Longer data is cut to the record's 64 bytes, and null counts as empty.
    const size_t count = bytes ? std::min(size, kExtendedErrorBytes) : 0;
    if (count)
        std::memcpy(m_record.request, bytes, count);
    m_record.requestSize = count;
    m_record.responseSize = 0;
}

void ExtendedError::SetResponse(const u8 *bytes, size_t size)
{
    const size_t count = bytes ? std::min(size, kExtendedErrorBytes) : 0;
    if (count)
        std::memcpy(m_record.response, bytes, count);
    m_record.responseSize = count;
}

void ExtendedError::GetExtendedErrorInfo(ExtendedErrorInformation &info)
{
    info = m_record;
    std::strncpy(info.name, GetCommandName(m_record.requestCommandId), sizeof info.name - 1);
    info.name[sizeof info.name - 1] = 0;
    // Reading empties the record, error code included.
    m_record = ExtendedErrorInformation();
}
