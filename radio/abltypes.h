#pragma once

#include <cstddef>
#include <cstdint>

// The library's fixed-width names.
typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef int32_t s32;

// Result of every library operation and event wait.
enum ABL_RESULT {
    ABL_OK = 0,
    ABL_FAILED = 1,
    ABL_WRITE_FAILED = 2,
    ABL_TIMEOUT = 3,
};

// Keys of the event manager.
enum EVENT_KEY : u8 {
    PROGRESS_EVENT = 0,
    RESPONSE_EVENT = 200,
    DATA_PACKET_EVENT = 201,
    OPERATION_STATUS_EVENT = 202,
    NOTIFICATION_EVENT = 203,
    PAUSE_EVENT = 204,
    DATA_TRANSFER_EVENT = 205,
};

typedef u32 CONNECTION_TYPE;
