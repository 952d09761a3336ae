/*
 * Describes the fixed layout of an RIR header block and the structures it is decoded into.
 */
#pragma once

#include "radio/bufferedreader.h"

enum RIR_FILE_TYPE : u32 {
    RIR_FILE_TYPE_MAC = 0,
    RIR_FILE_TYPE_APPLICATION = 1,
    RIR_FILE_TYPE_SKIPPED_2 = 2,
    RIR_FILE_TYPE_SKIPPED_3 = 3,
    RIR_FILE_TYPE_XML_CONFIGURATION = 4,
};

// The largest header uses 27 + 14 * 15 = 237 of these bytes, so every descriptor lies inside the
// block.
const size_t kRirHeaderBlockBytes = 256;
const size_t kRirMainHeaderBytes = 27;
const size_t kRirDescriptorBytes = 15;
const u32 kRirMinSections = 4;
const u32 kRirMaxSections = 14;

struct RIRHeader {
    u8 first = 0;
    u8 version[4] = {};
    u8 productId[16] = {};
    u8 spare = 0;
    u8 memorySharing = 0;
    u32 count = 0;
};

struct RIRFileInfo {
    u32 type = 0;
    u8 highNibble = 0;
    u32 deviceType = 0;
    u32 size = 0;
    u32 bigEndianValue = 0;
};

// files has room for the maximum; a successful parse fills only the first header.count entries.
struct RIRInfo {
    RIRHeader header;
    RIRFileInfo files[kRirMaxSections];
};

// Reads the 256-byte header block of an RIR file; 0 or 1.
int ParseRirHeader(BufferedReader &reader, RIRInfo &info);
// Parses one 15-byte section descriptor; 0 or 1.
int ParseRirMetadata(const u8 *bytes, size_t length, RIRFileInfo &info);
