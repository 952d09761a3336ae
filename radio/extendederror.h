/*
 * Declares the diagnostic record and its holder. The record has fixed arrays and no pointers, so
 * it can be copied whole and outlives the packets it was taken from.
 */
#pragma once

#include "radio/abltypes.h"

enum EXTENDED_ERROR : u32 {
    EXTENDED_ERROR_NONE = 0,
    EXTENDED_ERROR_APPLICATION_BURN_FAILED = 4,
    EXTENDED_ERROR_MAC_BURN_FAILED = 5,
    EXTENDED_ERROR_CONFIGURATION_BURN_FAILED = 6,
};

const size_t kExtendedErrorBytes = 64;

struct ExtendedErrorInformation {
    EXTENDED_ERROR error = EXTENDED_ERROR_NONE;
    u16 requestCommandId = 0;
    // Filled in only by GetExtendedErrorInfo; Record() shows it empty.
    char name[64] = {};
    u8 request[kExtendedErrorBytes] = {};
    // Only this many bytes of the array are meaningful; older ones may follow.
    size_t requestSize = 0;
    u8 response[kExtendedErrorBytes] = {};
    size_t responseSize = 0;
};

// Copy of the last exchange, kept for diagnosis.
class ExtendedError
{
public:
    void SetError(EXTENDED_ERROR error);
    void SetRequest(u16 id, const u8 *bytes, size_t size);
    void SetResponse(const u8 *bytes, size_t size);
    void GetExtendedErrorInfo(ExtendedErrorInformation &info);

    EXTENDED_ERROR GetError() const { return m_record.error; }
    const ExtendedErrorInformation &Record() const { return m_record; }

private:
    ExtendedErrorInformation m_record;
};
