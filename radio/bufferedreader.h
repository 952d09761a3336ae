#pragma once

#include "radio/abltypes.h"

// Where reads are reported: the size each read asks for.
class ProgressInterface
{
public:
    virtual void UpdateProgress(size_t bytes) = 0;

protected:
    ~ProgressInterface() = default;
};

// Host callback: copies at most size bytes at offset into buffer and
// answers how many it delivered.
typedef uint64_t (*ReadCallback)(uint64_t offset, u8 *buffer, uint64_t size, void *context);

const size_t kStagingBytes = 256;

// Reads an image through the host's callback at an offset of its own.
class BufferedReader
{
public:
    BufferedReader(ReadCallback callback, void *context);

    size_t Read(u8 *buffer, size_t n);
    size_t Skip(size_t n);
    void SetProgressUpdate(ProgressInterface *sink);
    void SetProgressEnable(bool on) { m_progressEnabled = on; }
    uint64_t GetFileOffset() const { return m_fileOffset; }
    void SetFileOffset(uint64_t offset);

private:
    // The callback's answer, never more than was asked for.
    uint64_t fetch(u8 *buffer, uint64_t size);

    uint64_t m_fileOffset = 0;
    uint64_t m_fillCount = 0;
    u8 m_staging[kStagingBytes] = {};
    uint64_t m_readPosition = 0;
    ReadCallback m_callback;
    void *m_context;
    ProgressInterface *m_sink = nullptr;
    bool m_progressEnabled = true;
};
